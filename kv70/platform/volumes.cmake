# Volumes and device notifications: sources and tests.
