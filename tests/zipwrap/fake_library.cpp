// A shared library that loads under the name unzip32.so but lacks part of the
// UnZip interface; built twice, each time without one function.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int kParameterError = 10;
}  // namespace

FAKE_EXPORT int Wiz_SingleEntryUnzip(int, char**, int, char**, void*, void*) { return kParameterError; }

#ifdef FAKE_WITH_VALIDATE
FAKE_EXPORT int Wiz_Validate(char*, int) { return 0; }
#endif

#ifdef FAKE_WITH_VERSION
FAKE_EXPORT unsigned char* UzpVersion() {
    static unsigned char record[28] = {};
    return record;
}
#endif
