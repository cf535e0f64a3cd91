/*
 * Reads sound and music objects from a package and writes their stored bytes out unchanged.
 * InterpretObject steps through the object's data in stored order, so a wrong skip makes the byte
 * count come from the wrong place. The getters and SaveData go through CheckRead before they touch
 * the members, and DoReleaseObject frees those members before the base class releases its own
 * part.
 */
#include "ut_sounds.h"

#include "ut_output.h"

namespace qrx::unreal {

namespace {

// Undying packages carry extra fields around the sound data from these versions on.
constexpr int kVersionUndyingExtras = 79;
constexpr int kVersionUndyingExtra80 = 80;
constexpr int kVersionUndyingExtra82 = 82;
constexpr int kVersionUndyingTrailer85 = 85;
constexpr int kUndyingLeadingValues = 5;
constexpr int kVersionSoundValue = 63;  // a 32-bit value before the sound's byte count
constexpr int64_t kInt32Size = 4;
constexpr int64_t kMusicSkippedBytes = 2;
constexpr int32_t kMusicFormatName = 0;

}  // namespace

void TUTObjectClassSound::InitializeObject() {
    TUTObject::InitializeObject();
    ReleaseStorage(formatName_);
    ReleaseStorage(data_);
}

void TUTObjectClassSound::InterpretObject() {
    TUTObject::InterpretObject();
    const int version = Package().Version();
    const bool undying = Package().GameVariant() == kGameUndying && version >= kVersionUndyingExtras;
    formatName_ = Package().GetName(ReadCompactIndex());
    if (undying) {
        // The version checks add up: 20 bytes are skipped at version 79, 24 from 80 and 28 from
        // 82.
        Skip(kUndyingLeadingValues * kInt32Size);
        if (version >= kVersionUndyingExtra80) Skip(kInt32Size);
        if (version >= kVersionUndyingExtra82) Skip(kInt32Size);
    }
    if (version >= kVersionSoundValue) Skip(kInt32Size);
    data_ = ReadBytes(ReadCompactIndex());
    if (undying) {
        // Five bytes follow the sound data, nine from version 85 on.
        Skip(kInt32Size + 1);
        if (version >= kVersionUndyingTrailer85) Skip(kInt32Size);
    }
}

void TUTObjectClassSound::DoReleaseObject() {
    ReleaseStorage(formatName_);
    ReleaseStorage(data_);
    TUTObject::DoReleaseObject();
}

void TUTObjectClassSound::SaveData(const std::string& fileName) {
    CheckRead();
    SaveBytes(fileName, data_);
}

void TUTObjectClassMusic::InitializeObject() {
    TUTObject::InitializeObject();
    ReleaseStorage(formatName_);
    ReleaseStorage(data_);
}

void TUTObjectClassMusic::InterpretObject() {
    formatName_ = Package().GetName(kMusicFormatName);
    // Six bytes lie between the start and the byte count, whatever the version.
    Skip(kMusicSkippedBytes);
    Skip(kInt32Size);
    data_ = ReadBytes(ReadCompactIndex());
}

void TUTObjectClassMusic::DoReleaseObject() {
    ReleaseStorage(formatName_);
    ReleaseStorage(data_);
    TUTObject::DoReleaseObject();
}

void TUTObjectClassMusic::SaveData(const std::string& fileName) {
    CheckRead();
    SaveBytes(fileName, data_);
}

}  // namespace qrx::unreal
