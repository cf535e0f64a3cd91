#include "ut_script_structs.h"

#include "ut_errors.h"

namespace qrx::unreal {

namespace {

constexpr int kVersionFunctionExtras = 64;   // parameter size, count and return offset are gone from here on
constexpr int kVersionClassLeadingDword = 61;  // up to this version a class begins with a dropped value
constexpr int kVersionClassWithin = 62;
constexpr int kVersionClassTrailingDword = 85;
// Smallest stored size of a dependency: compact class, deep, check value.
constexpr int64_t kMinDependencySize = 1 + 4 + 4;
constexpr int64_t kMinCompactSize = 1;

}  // namespace

// Struct

void TUTObjectClassStruct::Reset() {
    scriptText_ = 0;
    firstChild_ = 0;
    friendlyName_.clear();
    line_ = 0;
    textPosition_ = 0;
    script_.Reset();
}

void TUTObjectClassStruct::InitializeObject() {
    TUTObjectClassField::InitializeObject();
    Reset();
}

void TUTObjectClassStruct::InterpretObject() {
    TUTObjectClassField::InterpretObject();
    scriptText_ = ReadCompactIndex();
    firstChild_ = ReadCompactIndex();
    friendlyName_ = Package().GetName(ReadCompactIndex());
    line_ = ReadInt32();
    textPosition_ = ReadInt32();
    script_.scriptSize = ReadInt32();
    script_.memoryPosition = 0;
}

void TUTObjectClassStruct::DoReleaseObject() {
    Reset();
    TUTObjectClassField::DoReleaseObject();
}

void TUTObjectClassStruct::StepOverScript() {
    // Every statement takes at least its opcode byte from the data, so the
    // walk ends at the script size or at the end of the data.
    while (script_.memoryPosition < script_.scriptSize) DecodeStatement(*this, kNoPrecedenceLimit);
    script_.labels.clear();
    script_.jumpTargets.clear();
}

// Function

void TUTObjectClassFunction::Reset() {
    nativeIndex_ = 0;
    operatorPrecedence_ = 0;
    functionFlags_ = 0;
    replicationOffset_ = kNoFunctionReplication;
}

void TUTObjectClassFunction::InitializeObject() {
    TUTObjectClassStruct::InitializeObject();
    Reset();
}

// A function whose code the decoder rejects keeps what was read before the
// failure and still counts as read.
void TUTObjectClassFunction::InterpretObject() {
    TUTObjectClassStruct::InterpretObject();
    try {
        ReadFunctionFields();
    } catch (const TUTError&) {
    }
}

void TUTObjectClassFunction::ReadFunctionFields() {
    StepOverScript();
    const bool extras = Package().Version() < kVersionFunctionExtras;
    if (extras) ReadWord();  // parameter size
    nativeIndex_ = ReadWord();
    if (extras) ReadByte();  // parameter count
    operatorPrecedence_ = ReadByte();
    if (extras) ReadWord();  // return value offset
    functionFlags_ = static_cast<uint32_t>(ReadInt32());
    if (functionFlags_ & kFunctionFlagNet) replicationOffset_ = ReadWord();
}

void TUTObjectClassFunction::DoReleaseObject() {
    Reset();
    TUTObjectClassStruct::DoReleaseObject();
}

// State

void TUTObjectClassState::Reset() {
    probeMask_ = 0;
    ignoreMask_ = 0;
    labelTableOffset_ = 0;
    stateFlags_ = 0;
}

void TUTObjectClassState::InitializeObject() {
    TUTObjectClassStruct::InitializeObject();
    Reset();
}

void TUTObjectClassState::InterpretObject() {
    TUTObjectClassStruct::InterpretObject();
    StepOverScript();
    probeMask_ = ReadInt64();
    ignoreMask_ = ReadInt64();
    labelTableOffset_ = ReadWord();
    stateFlags_ = static_cast<uint32_t>(ReadInt32());
}

void TUTObjectClassState::DoReleaseObject() {
    Reset();
    TUTObjectClassStruct::DoReleaseObject();
}

// Class

void TUTObjectClassClass::Reset() {
    classFlags_ = 0;
    classGuid_ = {};
    dependencies_.clear();
    packageImports_.clear();
    classWithin_ = 0;
    configName_.clear();
}

void TUTObjectClassClass::InitializeObject() {
    TUTObjectClassState::InitializeObject();
    Reset();
}

void TUTObjectClassClass::InterpretObject() {
    TUTObjectClassState::InterpretObject();
    // The state part has reached the script size already; this only empties
    // the decoder's lists again.
    StepOverScript();
    const int version = Package().Version();
    if (version <= kVersionClassLeadingDword) ReadInt32();
    classFlags_ = static_cast<uint32_t>(ReadInt32());
    classGuid_ = ReadGuid();
    const int32_t dependencyCount = ReadCompactIndex();
    CheckCount(dependencyCount, kMinDependencySize);
    dependencies_.reserve(static_cast<std::size_t>(dependencyCount));
    for (int32_t i = 0; i < dependencyCount; ++i) {
        TUTClassDependency dependency;
        dependency.Class = ReadCompactIndex();
        dependency.Deep = ReadInt32();
        dependency.ScriptTextCheck = ReadInt32();
        dependencies_.push_back(dependency);
    }
    const int32_t importCount = ReadCompactIndex();
    CheckCount(importCount, kMinCompactSize);
    packageImports_.reserve(static_cast<std::size_t>(importCount));
    for (int32_t i = 0; i < importCount; ++i) packageImports_.push_back(ReadCompactIndex());
    if (version >= kVersionClassWithin) {
        classWithin_ = ReadCompactIndex();
        configName_ = Package().GetName(ReadCompactIndex());
    }
    if (version >= kVersionClassTrailingDword) ReadInt32();
    // The class's default values.
    ReadProperties();
}

void TUTObjectClassClass::DoReleaseObject() {
    Reset();
    TUTObjectClassState::DoReleaseObject();
}

}  // namespace qrx::unreal
