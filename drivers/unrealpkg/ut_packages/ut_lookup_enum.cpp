// The value names of a byte property's enumeration: found through the
// declaring class (walked up its parents, into sibling package files), and
// remembered in the package's enum cache under the property's name.
#include <set>
#include <utility>
#include <vector>

#include "ut_errors.h"
#include "ut_lookup.h"
#include "ut_objects.h"
#include "ut_packages.h"
#include "ut_script_fields.h"
#include "ut_script_object_use.h"
#include "ut_text.h"

namespace qrx::unreal {

namespace {

constexpr std::string_view kBytePropertyClass = "ByteProperty";
constexpr std::string_view kEnumClass = "Enum";
constexpr std::string_view kEnumNamePrefix = "E";
constexpr int kFindAll = kMatchObjectName | kMatchPackagePath | kMatchClassName;
constexpr int kFindByNameAndClass = kMatchObjectName | kMatchClassName;
// A class hierarchy spans a few packages; crafted imports that lead from
// package to package must not load files without end.
constexpr int kMaxClassChainPackages = 32;

// The value names cached for name, when there is an entry.
std::optional<std::vector<std::string>> CachedValues(const TUTPackage& package, const std::string& name) {
    for (const std::string& entry : package.EnumCache) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos || !EqualsIgnoreCase(std::string_view(entry).substr(0, equals), name)) continue;
        std::vector<std::string> values;
        const std::string list = entry.substr(equals + 1);
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find(' ', start);
            if (end == std::string::npos) end = list.size();
            values.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return values;
    }
    return std::nullopt;
}

// Each value name is followed by a space and the entry's last character is
// then dropped, so an enumeration without values leaves the name alone.
void CacheValues(TUTPackage& package, const std::string& name, const std::vector<std::string>& values) {
    std::string entry = name + "=";
    for (const std::string& value : values) entry += value + " ";
    entry.pop_back();
    package.EnumCache.push_back(std::move(entry));
}

// Remembers that name has no enumeration: later lookups give no name at once.
void CacheNothingFound(TUTPackage& package, const std::string& name) { package.EnumCache.push_back(name + "="); }

std::optional<std::string> ValueAt(const std::vector<std::string>& values, int32_t value) {
    if (value < 0 || value >= static_cast<int32_t>(values.size())) return std::nullopt;
    return values[static_cast<std::size_t>(value)];
}

// The value names of export index of package, or none when it is no enumeration.
std::optional<std::vector<std::string>> ReadEnumValues(TUTPackage& package, int32_t index) {
    TUTExportTableObjectData* row = package.GetExport(index);
    auto* enumeration = row ? dynamic_cast<TUTObjectClassEnum*>(&row->GetObject()) : nullptr;
    if (!enumeration) return std::nullopt;
    TUTObjectUse use(*enumeration);
    std::vector<std::string> values;
    const int32_t count = enumeration->GetValueCount();
    values.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) values.push_back(enumeration->GetValueName(i));
    return values;
}

std::string JoinPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// Where the byte property's declaration was searched: the package last
// searched (home or a sibling opened on the way) and the property, if found.
struct DeclarationSearch {
    TUTPackage* package = nullptr;
    std::unique_ptr<TUTPackage> sibling;
    int32_t byteProperty = -1;
};

// Walks from the owner up its class and the parents of that class, into the
// sibling packages that define imported parents.
void FindByteProperty(TUTPackage& home, const std::string& name, TUTObject& owner, DeclarationSearch& search) {
    search.package = &home;
    std::string path = owner.GetFullName();
    const std::string ownerClass = owner.GetClassName();
    int32_t reference = owner.ClassReference();
    if (ownerClass.empty() || ownerClass == "Class" || ownerClass == "State") reference = owner.SuperReference();

    std::set<std::pair<std::string, int32_t>> visited;  // a parent chain that loops is walked once
    int packagesLoaded = 0;
    for (;;) {
        TUTPackage& q = *search.package;
        search.byteProperty = q.FindObject(kFindExports, kFindAll, path, name, kBytePropertyClass);
        if (search.byteProperty >= 0 || reference == 0) return;
        if (!visited.emplace(q.FileName(), reference).second) return;
        if (reference > 0) {
            const TUTExportTableObjectData* row = q.GetExport(reference - 1);
            if (!row) return;
            path = JoinPath(row->GetPackagePath(), row->GetObjectName());
            reference = row->SuperReference;
            continue;
        }
        if (home.OtherPackages == 0) return;
        const TUTImportTableObjectData* import = q.GetImport(-reference - 1);
        if (!import || ++packagesLoaded > kMaxClassChainPackages) return;
        const auto [packageName, rest] = SplitAtFirstDot(import->GetPackagePath());
        path = JoinPath(rest, import->GetObjectName());
        std::unique_ptr<TUTPackage> next = OpenSiblingPackage(home, packageName);
        if (!next) return;
        search.sibling = std::move(next);
        search.package = search.sibling.get();
        const std::size_t dot = path.rfind('.');
        const std::string group = dot == std::string::npos ? std::string() : path.substr(0, dot);
        const std::string className = dot == std::string::npos ? path : path.substr(dot + 1);
        const int32_t found =
            search.package->FindObject(kFindExports, kMatchObjectName | kMatchPackagePath, group, className, "");
        reference = found >= 0 ? search.package->GetExport(found)->SuperReference : 0;
    }
}

// The enumeration reference: the byte property's, else an Enum named "E" and
// the property name in the package searched last.
int32_t FindEnumeration(TUTPackage& q, const std::string& name, int32_t byteProperty) {
    if (byteProperty >= 0) {
        auto* property = dynamic_cast<TUTObjectClassByteProperty*>(&q.GetExport(byteProperty)->GetObject());
        if (!property) return 0;
        TUTObjectUse use(*property);
        return property->GetEnum();
    }
    const std::string enumName = std::string(kEnumNamePrefix) + name;
    const int32_t exported = q.FindObject(kFindExports, kFindByNameAndClass, "", enumName, kEnumClass);
    if (exported >= 0) return exported + 1;
    const int32_t imported = q.FindObject(kFindImports, kFindByNameAndClass, "", enumName, kEnumClass);
    if (imported >= 0) return -imported - 1;
    return 0;
}

// An imported enumeration, read from the sibling package that exports it.
std::optional<std::vector<std::string>> ReadImportedEnumValues(TUTPackage& home, TUTPackage& q, int32_t reference) {
    const TUTImportTableObjectData* import = q.GetImport(-reference - 1);
    if (!import) return std::nullopt;
    std::unique_ptr<TUTPackage> sibling = OpenSiblingPackage(home, SplitAtFirstDot(import->GetPackagePath()).first);
    if (!sibling) return std::nullopt;
    const int32_t found = sibling->FindObject(kFindExports, kFindByNameAndClass, "", import->GetObjectName(), kEnumClass);
    if (found < 0) return std::nullopt;
    return ReadEnumValues(*sibling, found);
}

}  // namespace

std::optional<std::string> ResolveEnumValue(const std::string& name, int32_t value, TUTObject& owner) {
    TUTPackage& home = owner.Package();
    if (const auto cached = CachedValues(home, name)) return ValueAt(*cached, value);

    DeclarationSearch search;
    int32_t enumeration = 0;
    try {
        FindByteProperty(home, name, owner, search);
        enumeration = FindEnumeration(*search.package, name, search.byteProperty);
        if (enumeration > 0) {
            if (const auto values = ReadEnumValues(*search.package, enumeration - 1)) {
                CacheValues(home, name, *values);
                return ValueAt(*values, value);
            }
            enumeration = 0;
        }
    } catch (const TUTError&) {
        // A declaration that fails to read in the package itself is the caller's
        // failure; one in a sibling file only means the file could not be read.
        if (search.package == &home) throw;
        return std::nullopt;
    }
    if (enumeration < 0 && home.OtherPackages != 0) {
        try {
            if (const auto values = ReadImportedEnumValues(home, *search.package, enumeration)) {
                CacheValues(home, name, *values);
                return ValueAt(*values, value);
            }
        } catch (const TUTError&) {
        }
        return std::nullopt;
    }
    CacheNothingFound(home, name);
    return std::nullopt;
}

}  // namespace qrx::unreal
