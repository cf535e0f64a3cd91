/*
 * Reads the declaring objects of a script package from their stored form and renders property
 * types as script source text. Each InterpretObject runs its base class's version first and then
 * reads its own members, so the data is consumed in stored order from the base of the hierarchy
 * outward. InitializeObject and DoReleaseObject put the members back to their empty values around
 * such a read, and a declaration goes through CheckRead before it uses them. Object references
 * stay raw indexes until a declaration needs them, and are then resolved through the package.
 */
#include "ut_script_fields.h"

#include "ut_errors.h"
#include "ut_script_object_use.h"
#include "ut_text.h"

namespace qrx::unreal {

namespace {

constexpr int64_t kMinNameSize = 1;  // a compact index takes at least one byte
// An array property whose inner property leads back to itself would
// otherwise recurse without end.
constexpr int kMaxDeclarationNesting = 32;

}  // namespace

// Field

void TUTObjectClassField::Reset() {
    superField_ = 0;
    nextField_ = 0;
}

void TUTObjectClassField::InitializeObject() {
    TUTObject::InitializeObject();
    Reset();
}

// Compact indexes vary in length, so the place of the second is known only once the first is read.
// Derived classes go on reading at the position left here.
void TUTObjectClassField::InterpretObject() {
    TUTObject::InterpretObject();
    superField_ = ReadCompactIndex();
    nextField_ = ReadCompactIndex();
}

// Clears its own level before the base does, the reverse of the order used to initialize and
// interpret. Derived classes keep to the same pattern.
void TUTObjectClassField::DoReleaseObject() {
    Reset();
    TUTObject::DoReleaseObject();
}

// Enum

void TUTObjectClassEnum::InitializeObject() {
    TUTObjectClassField::InitializeObject();
    values_.clear();
}

void TUTObjectClassEnum::InterpretObject() {
    TUTObjectClassField::InterpretObject();
    const int32_t count = ReadCompactIndex();
    // The count comes from the file, so it is checked before it sizes an allocation. A negative
    // one would become a huge size in the cast below.
    CheckCount(count, kMinNameSize);
    values_.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) values_.push_back(ReadCompactIndex());
}

void TUTObjectClassEnum::DoReleaseObject() {
    values_.clear();
    TUTObjectClassField::DoReleaseObject();
}

std::string TUTObjectClassEnum::GetValueName(int32_t i) {
    CheckRead();
    // With three values, 0 to 2 give names, while -1 and 3 give an empty string. The test for
    // negatives has to come before the cast to size_t.
    if (i < 0 || i >= static_cast<int32_t>(values_.size())) return {};
    return Package().GetName(values_[static_cast<std::size_t>(i)]);
}

// Const

void TUTObjectClassConst::InitializeObject() {
    TUTObjectClassField::InitializeObject();
    value_.clear();
}

void TUTObjectClassConst::InterpretObject() {
    TUTObjectClassField::InterpretObject();
    // The value is kept as text and is not converted to a number or any other type here.
    value_ = ReadIndexedText();
}

void TUTObjectClassConst::DoReleaseObject() {
    value_.clear();
    TUTObjectClassField::DoReleaseObject();
}

// Property

void TUTObjectClassProperty::Reset() {
    arrayDimension_ = 0;
    elementSize_ = 0;
    propertyFlags_ = 0;
    category_.clear();
    // The marker takes the place of 0 here because InterpretObject leaves this field alone when
    // the net flag is clear, and 0 would then look like a stored offset.
    replicationOffset_ = kNoPropertyReplication;
}

void TUTObjectClassProperty::InitializeObject() {
    TUTObjectClassField::InitializeObject();
    Reset();
}

void TUTObjectClassProperty::InterpretObject() {
    TUTObjectClassField::InterpretObject();
    arrayDimension_ = ReadWord();
    elementSize_ = ReadWord();
    // The cast keeps the bit pattern, so a flag in the top bit can be tested like the others.
    propertyFlags_ = static_cast<uint32_t>(ReadInt32());
    // Unlike the object references, the category is turned into text during the read, so
    // GetCategory needs no lookup.
    category_ = Package().GetName(ReadCompactIndex());
    // The flags decide whether this word is in the data at all: 0x21 has the 0x20 bit and reads
    // it, 0x01 does not. A wrong choice here would shift every field that a derived class reads
    // next.
    if (propertyFlags_ & kPropertyFlagNet) replicationOffset_ = ReadWord();
}

void TUTObjectClassProperty::DoReleaseObject() {
    Reset();
    TUTObjectClassField::DoReleaseObject();
}

// Fallback for a property class without an override of its own. As the inner property of an array
// it would show up as "array<property>".
std::string TUTObjectClassProperty::GetDeclaration() {
    CheckRead();
    return "property";
}

// Byte property

void TUTObjectClassByteProperty::InitializeObject() {
    TUTObjectClassProperty::InitializeObject();
    enum_ = 0;
}

void TUTObjectClassByteProperty::InterpretObject() {
    TUTObjectClassProperty::InterpretObject();
    enum_ = ReadCompactIndex();
}

void TUTObjectClassByteProperty::DoReleaseObject() {
    enum_ = 0;
    TUTObjectClassProperty::DoReleaseObject();
}

std::string TUTObjectClassByteProperty::GetDeclaration() {
    CheckRead();
    // 0 means that no enumeration is attached, so the property is a plain byte; otherwise the
    // enumeration's name is the type.
    return enum_ == 0 ? "byte" : NameOf(enum_);
}

// Object property

void TUTObjectClassObjectProperty::InitializeObject() {
    TUTObjectClassProperty::InitializeObject();
    propertyClass_ = 0;
}

void TUTObjectClassObjectProperty::InterpretObject() {
    TUTObjectClassProperty::InterpretObject();
    propertyClass_ = ReadCompactIndex();
}

void TUTObjectClassObjectProperty::DoReleaseObject() {
    propertyClass_ = 0;
    TUTObjectClassProperty::DoReleaseObject();
}

std::string TUTObjectClassObjectProperty::GetDeclaration() {
    CheckRead();
    return NameOf(propertyClass_);
}

// Class property

void TUTObjectClassClassProperty::InitializeObject() {
    TUTObjectClassObjectProperty::InitializeObject();
    metaClass_ = 0;
}

void TUTObjectClassClassProperty::InterpretObject() {
    TUTObjectClassObjectProperty::InterpretObject();
    metaClass_ = ReadCompactIndex();
}

void TUTObjectClassClassProperty::DoReleaseObject() {
    metaClass_ = 0;
    TUTObjectClassObjectProperty::DoReleaseObject();
}

std::string TUTObjectClassClassProperty::GetDeclaration() {
    // The base call also does the CheckRead for this method, so it has to come before metaClass_
    // is used.
    std::string text = TUTObjectClassObjectProperty::GetDeclaration();
    const std::string meta = NameOf(metaClass_);
    // A metaclass named Object, in any letter case, adds no limit and is left out. With the base
    // text "Class", a metaclass "Pawn" gives "Class<Pawn>" and "Object" gives just "Class".
    if (LowerAscii(meta) != "object") text += "<" + meta + ">";
    return text;
}

// Fixed array property

void TUTObjectClassFixedArrayProperty::InitializeObject() {
    TUTObjectClassProperty::InitializeObject();
    inner_ = 0;
    count_ = 0;
}

void TUTObjectClassFixedArrayProperty::InterpretObject() {
    TUTObjectClassProperty::InterpretObject();
    inner_ = ReadCompactIndex();
    count_ = ReadCompactIndex();
}

void TUTObjectClassFixedArrayProperty::DoReleaseObject() {
    inner_ = 0;
    count_ = 0;
    TUTObjectClassProperty::DoReleaseObject();
}

// Built from the reference alone, without reading the inner object: a reference named Foo with a
// count of 4 gives "Foo[4]".
std::string TUTObjectClassFixedArrayProperty::GetDeclaration() {
    CheckRead();
    return NameOf(inner_) + "[" + std::to_string(count_) + "]";
}

// Array property

void TUTObjectClassArrayProperty::InitializeObject() {
    TUTObjectClassProperty::InitializeObject();
    inner_ = 0;
}

void TUTObjectClassArrayProperty::InterpretObject() {
    TUTObjectClassProperty::InterpretObject();
    inner_ = ReadCompactIndex();
}

void TUTObjectClassArrayProperty::DoReleaseObject() {
    inner_ = 0;
    TUTObjectClassProperty::DoReleaseObject();
}

// The inner property is an export of this package; anything else declares
// nothing between the brackets.
std::string TUTObjectClassArrayProperty::GetDeclaration() { return DeclarationAt(0); }

// Only arrays nest arrays, so the depth travels down this chain of calls.
std::string TUTObjectClassArrayProperty::DeclarationAt(int depth) {
    CheckRead();
    std::string inner;
    // Positive references count exports from 1, so reference 1 is row 0. Zero, a negative
    // reference or a missing row leaves inner empty, and the result is "array<>".
    if (TUTExportTableObjectData* row = inner_ > 0 ? Package().GetExport(inner_ - 1) : nullptr) {
        TUTObject& object = row->GetObject();
        // The outermost array has depth 0, so depths 0 to 31 may follow their inner reference and
        // depth 32 throws. The test comes before the read below, so a chain that loops stops
        // without reading one more object.
        if (depth >= kMaxDeclarationNesting) {
            throw TUTError("Property declarations nest deeper than " + std::to_string(kMaxDeclarationNesting) +
                           " levels");
        }
        // The inner object must stay read while its declaration is built, since that starts with
        // CheckRead. The scope also releases it when a deeper level throws.
        TUTObjectUse use(object);
        // Arrays must be tested first because they are properties too. Through the second branch
        // GetDeclaration would start again at depth 0, and an array that contains itself would
        // never reach the limit.
        if (auto* array = dynamic_cast<TUTObjectClassArrayProperty*>(&object)) {
            inner = array->DeclarationAt(depth + 1);
        } else if (auto* property = dynamic_cast<TUTObjectClassProperty*>(&object)) {
            inner = property->GetDeclaration();
        }
    }
    // The text grows from the inside out: an int inside two arrays comes back as "array<int>" and
    // then as "array<array<int>>".
    return "array<" + inner + ">";
}

// Map property

void TUTObjectClassMapProperty::InitializeObject() {
    TUTObjectClassProperty::InitializeObject();
    key_ = 0;
    value_ = 0;
}

void TUTObjectClassMapProperty::InterpretObject() {
    TUTObjectClassProperty::InterpretObject();
    key_ = ReadCompactIndex();
    value_ = ReadCompactIndex();
}

void TUTObjectClassMapProperty::DoReleaseObject() {
    key_ = 0;
    value_ = 0;
    TUTObjectClassProperty::DoReleaseObject();
}

std::string TUTObjectClassMapProperty::GetDeclaration() {
    CheckRead();
    return "map";
}

// Struct property

void TUTObjectClassStructProperty::InitializeObject() {
    TUTObjectClassProperty::InitializeObject();
    struct_ = 0;
}

void TUTObjectClassStructProperty::InterpretObject() {
    TUTObjectClassProperty::InterpretObject();
    struct_ = ReadCompactIndex();
}

void TUTObjectClassStructProperty::DoReleaseObject() {
    struct_ = 0;
    TUTObjectClassProperty::DoReleaseObject();
}

std::string TUTObjectClassStructProperty::GetDeclaration() {
    CheckRead();
    return NameOf(struct_);
}

// Properties without fields of their own

std::string TUTObjectClassIntProperty::GetDeclaration() {
    // The text does not depend on the data, but the check keeps the same precondition as the other
    // kinds: the object has to be read first.
    CheckRead();
    return "int";
}

std::string TUTObjectClassBoolProperty::GetDeclaration() {
    CheckRead();
    return "bool";
}

std::string TUTObjectClassFloatProperty::GetDeclaration() {
    CheckRead();
    return "float";
}

std::string TUTObjectClassNameProperty::GetDeclaration() {
    CheckRead();
    return "name";
}

std::string TUTObjectClassStrProperty::GetDeclaration() {
    CheckRead();
    return "string";
}

// Gives the same text as the Str property, so the declaration alone does not tell the two classes
// apart.
std::string TUTObjectClassStringProperty::GetDeclaration() {
    CheckRead();
    return "string";
}

}  // namespace qrx::unreal
