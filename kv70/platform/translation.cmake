# Translation, special folders and system information: sources, tests and the fuzz program.
