#pragma once

#include <string>

/** The framework writes paths with '\\'; the system wants '/'. */
std::string toSystemPath(const std::string& path);
