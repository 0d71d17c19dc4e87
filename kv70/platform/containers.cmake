# Container files: sources, tests and the fuzz program.
