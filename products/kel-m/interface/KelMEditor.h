#pragma once

/** Makes the equaliser's window what the editors of both plug-in formats open: the toolkit's software window
    on the host's window, with a KelMInterface on it for the plug-in core. Called by the product's creation
    function, on whichever thread creates the core, before any editor opens. */
void useKelMEditor();
