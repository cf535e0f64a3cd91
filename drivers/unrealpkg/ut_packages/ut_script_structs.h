// Script objects that carry compiled code: structs, functions, states and
// classes. Their code has to be stepped over token by token to reach the
// fields stored after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ut_script_decoder.h"
#include "ut_script_fields.h"

namespace qrx::unreal {

constexpr uint32_t kFunctionFlagNet = 0x40;  // a replication offset ends the function
// The function's counterpart of the property marker, of the same unsigned 16-bit type as the
// field. It stays in place when the net flag is clear or the read stops before the offset.
constexpr uint16_t kNoFunctionReplication = 0xFFFF;

// Reads the fields in front of the code and stops at the code's first byte. A derived class must
// therefore call StepOverScript before it reads anything of its own, or it would take code bytes
// for fields.
class TUTObjectClassStruct : public TUTObjectClassField {
public:
    using TUTObjectClassField::TUTObjectClassField;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    int32_t GetScriptText() { CheckRead(); return scriptText_; }
    // The members: the first child, then each member's next field, to a 0.
    int32_t GetFirstChild() { CheckRead(); return firstChild_; }
    std::string GetFriendlyName() { CheckRead(); return friendlyName_; }
    int32_t GetLine() { CheckRead(); return line_; }
    int32_t GetTextPosition() { CheckRead(); return textPosition_; }
    // The size in the memory measure, not the number of bytes the code takes in the file.
    int32_t GetScriptSize() { CheckRead(); return script_.scriptSize; }

    // The decoder's state for this struct's code.
    TUTScriptState& Script() { return script_; }

protected:
    // Decodes statement after statement until the memory measure reaches the
    // script size; the texts are dropped.
    void StepOverScript();

private:
    // Clears the decoder's state as well, so labels and jump targets do not carry over from one
    // read to the next.
    void Reset();
    int32_t scriptText_ = 0;
    int32_t firstChild_ = 0;
    std::string friendlyName_;
    int32_t line_ = 0;
    int32_t textPosition_ = 0;
    // The read sets the size and puts the position at 0; StepOverScript then decodes while the
    // position is below the size. With a size of 0 nothing is decoded.
    TUTScriptState script_;
};

// Code with fields after it. If reading them raises a TUTError, the object still counts as read,
// and the getters of fields not reached return 0 or, for the offset, kNoFunctionReplication.
class TUTObjectClassFunction : public TUTObjectClassStruct {
public:
    using TUTObjectClassStruct::TUTObjectClassStruct;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    int32_t GetNativeIndex() { CheckRead(); return nativeIndex_; }
    int32_t GetOperatorPrecedence() { CheckRead(); return operatorPrecedence_; }
    uint32_t GetFunctionFlags() { CheckRead(); return functionFlags_; }
    uint16_t GetReplicationOffset() { CheckRead(); return replicationOffset_; }

private:
    void Reset();
    // Expects the position at the start of the code and steps over it first. Version 63 has three
    // extra values between the fields that are read and dropped to stay aligned; version 64 has
    // none.
    void ReadFunctionFields();
    int32_t nativeIndex_ = 0;
    int32_t operatorPrecedence_ = 0;
    uint32_t functionFlags_ = 0;
    uint16_t replicationOffset_ = kNoFunctionReplication;
};

// Code followed by masks, label table offset and flags. Unlike a function, it does not catch a
// decoding error, so the failure reaches whoever asked for the read.
class TUTObjectClassState : public TUTObjectClassStruct {
public:
    using TUTObjectClassStruct::TUTObjectClassStruct;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    int64_t GetProbeMask() { CheckRead(); return probeMask_; }
    int64_t GetIgnoreMask() { CheckRead(); return ignoreMask_; }
    int32_t GetLabelTableOffset() { CheckRead(); return labelTableOffset_; }
    uint32_t GetStateFlags() { CheckRead(); return stateFlags_; }

private:
    void Reset();
    int64_t probeMask_ = 0;
    int64_t ignoreMask_ = 0;
    int32_t labelTableOffset_ = 0;
    uint32_t stateFlags_ = 0;
};

// Takes at least 9 bytes in the file, 1 for the compact index and 4 for each of the other two; the
// class read checks its dependency count against that size.
struct TUTClassDependency {
    int32_t Class = 0;
    int32_t Deep = 0;
    int32_t ScriptTextCheck = 0;
};

// Continues after the state's fields, with a layout that depends on the version. Version 61 has a
// leading value that is dropped and no within class or config name; version 62 has these two and
// no leading value. The default values come last.
class TUTObjectClassClass : public TUTObjectClassState {
public:
    using TUTObjectClassState::TUTObjectClassState;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    uint32_t GetClassFlags() { CheckRead(); return classFlags_; }
    TUTGuid GetClassGuid() { CheckRead(); return classGuid_; }
    // Refers to the object's own list, which is emptied on release, so copy it or keep the object
    // read while using it.
    const std::vector<TUTClassDependency>& GetDependencies() { CheckRead(); return dependencies_; }
    const std::vector<int32_t>& GetPackageImports() { CheckRead(); return packageImports_; }
    int32_t GetClassWithin() { CheckRead(); return classWithin_; }
    std::string GetConfigName() { CheckRead(); return configName_; }

private:
    void Reset();
    uint32_t classFlags_ = 0;
    TUTGuid classGuid_{};
    std::vector<TUTClassDependency> dependencies_;
    std::vector<int32_t> packageImports_;
    // Stays 0, and the config name empty, for versions below 62.
    int32_t classWithin_ = 0;
    std::string configName_;
};

}  // namespace qrx::unreal
