/*
 * Gives empty defaults for the hooks that GranularTaskList calls around a task's grains.
 */
#include "dravenlit/wave/GranularTask.h"

void GranularTask::complete() {}

void GranularTask::begin() {}

void GranularTask::prepare() {}
