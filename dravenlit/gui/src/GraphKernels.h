#pragma once

/** The vector width of the graph renderer's band pixels and long fill spans: eight lanes where the processor
    has AVX2 (asked once), four (SSE2) elsewhere. Either gives the bytes of the plain per-pixel walk.
   Interface thread. */
namespace gui {

/** Whether the eight-lane forms are in use. */
bool wideGraphKernels();
/** false: the four-lane forms even where eight would run, so that tests and benchmarks can measure both;
    true: eight lanes where the processor has them. */
void useWideGraphKernels(bool wide);

} // namespace gui
