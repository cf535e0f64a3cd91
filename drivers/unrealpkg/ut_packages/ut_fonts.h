// Fonts and text buffers: decoded, and extracted as their stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ut_objects.h"
#include "ut_structs.h"

namespace qrx::unreal {

// Script source text.
class TUTObjectClassTextBuffer : public TUTObject {
public:
    using TUTObject::TUTObject;

    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    const std::string& Text() {
        CheckRead();
        return text_;
    }

private:
    std::string text_;
};

struct TUTFontCharacter {
    int32_t Texture = 0;  // reference of the texture page holding the character
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

class TUTObjectClassFont : public TUTObject {
public:
    using TUTObject::TUTObject;

    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    const std::vector<TUTFontCharacter>& Characters() {
        CheckRead();
        return characters_;
    }
    // The 32-bit value stored after the characters.
    int32_t CharactersTrailer() {
        CheckRead();
        return charactersTrailer_;
    }
    const std::vector<TUT_Struct_Map>& Remaps() {
        CheckRead();
        return remaps_;
    }
    bool RemapFlag() {
        CheckRead();
        return remapFlag_;
    }

private:
    void Reset();

    std::vector<TUTFontCharacter> characters_;
    int32_t charactersTrailer_ = 0;
    std::vector<TUT_Struct_Map> remaps_;
    bool remapFlag_ = false;
};

}  // namespace qrx::unreal
