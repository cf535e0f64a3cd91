// Script objects that declare things: fields chained into lists,
// enumerations, constants and the declared properties, each of which can
// state the type it declares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ut_objects.h"

namespace qrx::unreal {

constexpr uint32_t kPropertyFlagNet = 0x20;  // a replication offset follows the category
// Stands for "no offset stored" and stays in place when a property's net flag is clear.
constexpr int32_t kNoPropertyReplication = -1;

// Base of the declaring objects. A derived class overrides the three lifecycle methods and calls
// the base version in each, since the base holds fields that come earlier in the data. The getters
// go through CheckRead, so a caller keeps the object read, for example with a TUTObjectUse, while
// it fetches values.
class TUTObjectClassField : public TUTObject {
public:
    using TUTObject::TUTObject;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    int32_t GetSuperField() { CheckRead(); return superField_; }
    int32_t GetNextField() { CheckRead(); return nextField_; }

private:
    // Private and not virtual: a derived class's Reset hides this one and clears its own level
    // only. The base levels are reached through the chained InitializeObject and DoReleaseObject
    // calls.
    void Reset();
    int32_t superField_ = 0;
    // Links the members of a struct into a list; 0 ends it.
    int32_t nextField_ = 0;
};

// An enumeration as a list of names, where a name's position in the list is the number passed to
// GetValueName.
class TUTObjectClassEnum : public TUTObjectClassField {
public:
    using TUTObjectClassField::TUTObjectClassField;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    int32_t GetValueCount() { CheckRead(); return static_cast<int32_t>(values_.size()); }
    // The name of value i; empty outside the values.
    std::string GetValueName(int32_t i);

private:
    // Looked up in the package's name table on request, so the read itself resolves no names.
    std::vector<int32_t> values_;  // name indexes
};

class TUTObjectClassConst : public TUTObjectClassField {
public:
    using TUTObjectClassField::TUTObjectClassField;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // Returns a copy, which stays valid after the object is released and value_ is cleared.
    std::string GetValue() { CheckRead(); return value_; }

private:
    std::string value_;
};

// Common part of the declared properties. The fields read here come before those of a derived
// class, and their length varies with the net flag, so a derived InterpretObject must run this one
// first.
class TUTObjectClassProperty : public TUTObjectClassField {
public:
    using TUTObjectClassField::TUTObjectClassField;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // Slot 5: the declaration text of the property's type.
    virtual std::string GetDeclaration();

    int32_t GetArrayDimension() { CheckRead(); return arrayDimension_; }
    int32_t GetElementSize() { CheckRead(); return elementSize_; }
    uint32_t GetPropertyFlags() { CheckRead(); return propertyFlags_; }
    std::string GetCategory() { CheckRead(); return category_; }
    // Equals kNoPropertyReplication unless the flags contain kPropertyFlagNet.
    int32_t GetReplicationOffset() { CheckRead(); return replicationOffset_; }

protected:
    // Name of a referenced object, as declarations show it.
    std::string NameOf(int32_t reference) const { return Package().GetObjectPath(1, reference); }

private:
    // Hides the Reset of the field class and leaves the super and next references to it.
    void Reset();
    int32_t arrayDimension_ = 0;
    int32_t elementSize_ = 0;
    // Must be read before the replication offset, whose presence it decides.
    uint32_t propertyFlags_ = 0;
    std::string category_;
    int32_t replicationOffset_ = kNoPropertyReplication;
};

// Properties that add one reference to the base fields.
class TUTObjectClassByteProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;
    std::string GetDeclaration() override;

    int32_t GetEnum() { CheckRead(); return enum_; }

private:
    // Reference to the enumeration, or 0 for a plain byte.
    int32_t enum_ = 0;
};

// A property that refers to an object; the name of the object's class is its declared type.
class TUTObjectClassObjectProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;
    std::string GetDeclaration() override;

    int32_t GetPropertyClass() { CheckRead(); return propertyClass_; }

private:
    int32_t propertyClass_ = 0;
};

// An object property with a second reference that narrows which classes it may hold. It inherits
// the class reference, which is stored and read before the metaclass.
class TUTObjectClassClassProperty : public TUTObjectClassObjectProperty {
public:
    using TUTObjectClassObjectProperty::TUTObjectClassObjectProperty;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;
    std::string GetDeclaration() override;

    int32_t GetMetaClass() { CheckRead(); return metaClass_; }

private:
    // Shown in angle brackets after the class name, unless its name is Object.
    int32_t metaClass_ = 0;
};

// An array whose length is part of the type, declared as a name followed by the count in brackets.
class TUTObjectClassFixedArrayProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;
    std::string GetDeclaration() override;

    int32_t GetInner() { CheckRead(); return inner_; }
    int32_t GetCount() { CheckRead(); return count_; }

private:
    int32_t inner_ = 0;
    // A compact index stored after the inner reference; separate from the array dimension that
    // each property has in its base fields.
    int32_t count_ = 0;
};

// An array declared without a length. Its declaration needs the inner property's own text, so
// GetDeclaration reads another object of the package and can fail if that read does.
class TUTObjectClassArrayProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;
    std::string GetDeclaration() override;

    int32_t GetInner() { CheckRead(); return inner_; }

private:
    // The declaration of an array nested depth arrays deep.
    std::string DeclarationAt(int depth);

    // Followed only when positive, as an export counted from 1.
    int32_t inner_ = 0;
};

// Keeps references to a key and a value; both are read after the base fields, the key first.
class TUTObjectClassMapProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;
    std::string GetDeclaration() override;

    int32_t GetKey() { CheckRead(); return key_; }
    int32_t GetValue() { CheckRead(); return value_; }

private:
    int32_t key_ = 0;
    int32_t value_ = 0;
};

// A property whose type is a struct, declared by the name of the struct it refers to.
class TUTObjectClassStructProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;
    std::string GetDeclaration() override;

    int32_t GetStruct() { CheckRead(); return struct_; }

private:
    int32_t struct_ = 0;
};

// Properties whose data is the base fields alone.
class TUTObjectClassIntProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    std::string GetDeclaration() override;
};

// Inherits the whole read from the property class, as do its siblings here, and differs only in
// the declaration text.
class TUTObjectClassBoolProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    std::string GetDeclaration() override;
};

class TUTObjectClassFloatProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    std::string GetDeclaration() override;
};

class TUTObjectClassNameProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    std::string GetDeclaration() override;
};

// A sibling of the String property, not its base: both declare "string", but a dynamic_cast to one
// does not match the other.
class TUTObjectClassStrProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    std::string GetDeclaration() override;
};

class TUTObjectClassStringProperty : public TUTObjectClassProperty {
public:
    using TUTObjectClassProperty::TUTObjectClassProperty;
    std::string GetDeclaration() override;
};

}  // namespace qrx::unreal
