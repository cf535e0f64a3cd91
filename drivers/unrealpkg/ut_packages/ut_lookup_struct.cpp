// The members of a struct that has no fixed layout, from its declaration in
// the package or in the sibling package file that exports it.
#include <set>

#include "ut_errors.h"
#include "ut_lookup.h"
#include "ut_objects.h"
#include "ut_packages.h"
#include "ut_properties.h"
#include "ut_script_object_use.h"
#include "ut_script_structs.h"

namespace qrx::unreal {

namespace {

constexpr std::string_view kStructClass = "struct";
// A struct member of struct type is walked by a nested walk. Declared
// structs nest a few levels; a package whose structs contain each other
// would otherwise recurse without end, and one whose structs each hold many
// members of the next would take exponential time.
constexpr int kMaxStructNesting = 16;
constexpr int kMaxMembersPerValue = 4096;

struct WalkBudget {
    int nesting = 0;
    int members = 0;  // members visited by the outermost walk and all nested in it
};
WalkBudget budget;

class NestedWalk {
public:
    NestedWalk() {
        if (budget.nesting == 0) budget.members = 0;
        ++budget.nesting;
    }
    ~NestedWalk() { --budget.nesting; }
    NestedWalk(const NestedWalk&) = delete;
    NestedWalk& operator=(const NestedWalk&) = delete;
};

// The struct's export: in the package itself, else through its import in
// the sibling package file that holds it (opened into sibling).
TUTExportTableObjectData* FindStruct(TUTPackage& package, const std::string& structName,
                                     std::unique_ptr<TUTPackage>& sibling) {
    const int32_t exported =
        package.FindObject(kFindExports, kMatchObjectName | kMatchClassName, "", structName, kStructClass);
    if (exported >= 0) return package.GetExport(exported);
    if (package.OtherPackages == 0) return nullptr;
    const int32_t imported =
        package.FindObject(kFindImports, kMatchObjectName | kMatchClassName, "", structName, kStructClass);
    if (imported < 0) return nullptr;
    const auto [packageName, rest] = SplitAtFirstDot(package.GetImport(imported)->GetPackagePath());
    sibling = OpenSiblingPackage(package, packageName);
    if (!sibling) return nullptr;
    const int32_t found = sibling->FindObject(kFindExports, kMatchObjectName | kMatchPackagePath | kMatchClassName,
                                              rest, structName, kStructClass);
    return found >= 0 ? sibling->GetExport(found) : nullptr;
}

TUTObject* ExportObject(TUTPackage& package, int32_t reference) {
    TUTExportTableObjectData* row = reference > 0 ? package.GetExport(reference - 1) : nullptr;
    return row ? &row->GetObject() : nullptr;
}

}  // namespace

void WalkStruct(const TUTProperty& property, std::size_t& position, const std::string& structName,
                int32_t memberIndex, TUTPropertyValue& out) {
    TUTPackage* package = property.Package ? property.Package : property.Owner ? &property.Owner->Package() : nullptr;
    if (!package || budget.nesting >= kMaxStructNesting) {
        SetUnknownStruct(out);
        return;
    }
    NestedWalk nested;
    std::unique_ptr<TUTPackage> sibling;  // outlives every object read from it below
    TUTExportTableObjectData* row = FindStruct(*package, structName, sibling);
    auto* declaration = row ? dynamic_cast<TUTObjectClassStruct*>(&row->GetObject()) : nullptr;
    if (!declaration) {
        SetUnknownStruct(out);
        return;
    }

    TUTObjectUse structUse(*declaration);
    TUTPackage& home = declaration->Package();
    std::string accumulated;
    std::set<int32_t> visited;  // a member chain that loops is walked once
    int32_t reference = declaration->GetFirstChild();
    for (int32_t i = 0; reference != 0 && visited.insert(reference).second; ++i) {
        TUTObject* member = ExportObject(home, reference);
        if (!member || ++budget.members > kMaxMembersPerValue) break;
        TUTObjectUse memberUse(*member);
        std::string declared;
        if (auto* declaredProperty = dynamic_cast<TUTObjectClassProperty*>(member)) {
            declared = declaredProperty->GetDeclaration();
        }
        TUTPropertyValue value;
        FormatPropertyValue(property, position, member->GetObjectName(), DeclaredPropertyType(member->GetClassName()),
                            declared, -1, value);
        auto* field = dynamic_cast<TUTObjectClassField*>(member);
        reference = field ? field->GetNextField() : 0;
        if (i == memberIndex) {
            out = std::move(value);
            return;
        }
        accumulated += value.Name + "=" + value.ValueText + ", ";
    }
    if (memberIndex == -1) {
        if (accumulated.size() >= 2) accumulated.resize(accumulated.size() - 2);
        out.ValueText = "(" + accumulated + ")";
        out.Variant = out.ValueText;
    }
}

}  // namespace qrx::unreal
