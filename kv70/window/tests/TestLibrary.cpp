// A shared object that the module's loadLibrary may load: it lies in the test program's folder.
extern "C" __attribute__((visibility("default"))) int rwoTestEntry() {
    return 70;
}
