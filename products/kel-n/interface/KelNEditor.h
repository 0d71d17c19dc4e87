#pragma once

/** Makes the reverb's window what the editors of both plug-in formats open: the toolkit's software window on
    the host's window, with a KelNInterface on it for the plug-in core. Called by the product's creation
    function, on whichever thread creates the core, before any editor opens. */
void useKelNEditor();
