// Sounds and music modules: files stored whole inside a package, written out
// exactly as stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ut_objects.h"

namespace qrx::unreal {

class TUTObjectClassSound : public TUTObject {
public:
    using TUTObject::TUTObject;

    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // Writes the stored sound file, replacing any file of that name.
    void SaveData(const std::string& fileName);
    const std::string& FormatName() {
        CheckRead();
        return formatName_;
    }
    const std::vector<uint8_t>& SoundData() {
        CheckRead();
        return data_;
    }

private:
    std::string formatName_;
    std::vector<uint8_t> data_;
};

class TUTObjectClassMusic : public TUTObject {
public:
    using TUTObject::TUTObject;

    void InitializeObject() override;
    void InterpretObject() override;  // reads no property block
    void DoReleaseObject() override;

    void SaveData(const std::string& fileName);
    // The package's first name, which music packages keep for the module type.
    const std::string& FormatName() {
        CheckRead();
        return formatName_;
    }
    const std::vector<uint8_t>& MusicData() {
        CheckRead();
        return data_;
    }

private:
    std::string formatName_;
    std::vector<uint8_t> data_;
};

}  // namespace qrx::unreal
