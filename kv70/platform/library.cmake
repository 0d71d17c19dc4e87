# Library start, exit, fatal errors and question boxes: sources and tests.
