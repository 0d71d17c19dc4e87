# Settings in the registry store: sources and tests.
