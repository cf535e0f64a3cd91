// Builds small Unreal-engine package files for tests: a header, the name,
// import and export tables, and each export's data, field by field.
//
//   unreal::PackageBuilder p(69);
//   const int32_t texture = p.ImportClass("Engine", "Texture");   // import reference (< 0)
//   unreal::Bytes data;
//   unreal::Properties(p, data).Int("USize", 4).End();           // property block
//   p.Export(texture, "Wood", data);                              // export reference (> 0)
//   WriteFile(dir / "Wood.utx", p.Build());
//
// Data that stores absolute file offsets is given as a function of the
// offset at which the export's data will lie (its size must not depend on it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "byte_writer.h"

namespace qrx::test::unreal {

using Bytes = ByteWriter;

constexpr uint32_t kSignature = 0x9E2A83C1;
constexpr int kHeaderSizeBefore68 = 44;  // with heritage count and offset

// The variable-length signed integer of the package format.
inline ByteWriter& Compact(ByteWriter& w, int32_t value) {
    const bool negative = value < 0;
    uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    uint8_t first = static_cast<uint8_t>(v & 0x3F);
    if (negative) first |= 0x80;
    v >>= 6;
    if (v) first |= 0x40;
    w.u8(first);
    for (int i = 1; v && i < 5; ++i) {
        if (i == 4) {
            w.u8(static_cast<uint8_t>(v));
            break;
        }
        uint8_t b = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
        if (v) b |= 0x80;
        w.u8(b);
    }
    return w;
}

// Optional fields of an export row.
struct ExportOptions {
    int32_t outer = 0;  // reference of the group or package that holds it
    int32_t super = 0;
    uint32_t flags = 0;  // object flags
};

class PackageBuilder {
public:
    using DataAt = std::function<std::vector<uint8_t>(int64_t dataOffset)>;

    explicit PackageBuilder(uint16_t version = 69, uint32_t flags = 0) : version_(version), flags_(flags) {}

    uint16_t version() const { return version_; }

    // Index of the name, added when new (exact letter case).
    int32_t Name(std::string_view text) {
        const auto [found, added] = nameIndex_.try_emplace(std::string(text), static_cast<int32_t>(names_.size()));
        if (added) names_.emplace_back(text);
        return found->second;
    }

    // An import row; returns its reference (-row - 1).
    int32_t Import(std::string_view classPackage, std::string_view className, int32_t outer,
                   std::string_view objectName) {
        imports_.push_back({Name(classPackage), Name(className), outer, Name(objectName)});
        return -static_cast<int32_t>(imports_.size());
    }

    // The import of a class object Package.ClassName, with the package import made once.
    int32_t ImportClass(std::string_view package, std::string_view className) {
        int32_t outer = 0;
        for (std::size_t i = 0; i < imports_.size(); ++i) {
            if (imports_[i].outer == 0 && names_[imports_[i].objectName] == package &&
                names_[imports_[i].className] == "Package") {
                outer = -static_cast<int32_t>(i + 1);
            }
        }
        if (outer == 0) outer = Import("Core", "Package", 0, package);
        return Import("Core", "Class", outer, className);
    }

    // An export row with its data; returns its reference (row + 1).
    int32_t Export(int32_t classRef, std::string_view objectName, std::vector<uint8_t> data,
                   ExportOptions options = {}) {
        return Export(classRef, objectName, [d = std::move(data)](int64_t) { return d; }, options);
    }
    int32_t Export(int32_t classRef, std::string_view objectName, const ByteWriter& data, ExportOptions options = {}) {
        return Export(classRef, objectName, data.bytes(), options);
    }
    int32_t Export(int32_t classRef, std::string_view objectName, DataAt data, ExportOptions options = {}) {
        exports_.push_back({classRef, options.super, options.outer, Name(objectName), options.flags, std::move(data)});
        return static_cast<int32_t>(exports_.size());
    }

    // The whole file: header, names, imports, export data, export table (and
    // the heritage table before version 68).
    std::vector<uint8_t> Build() const {
        ByteWriter w;
        w.u32(kSignature).u16(version_).u16(0).u32(flags_);
        const std::size_t countsAt = w.size();
        w.zeros(24);  // name, export and import counts and offsets, patched below
        std::size_t heritageFieldAt = 0;
        if (version_ >= 68) {
            w.fill(16, 0xAB);          // package GUID
            w.u32(1).u32(static_cast<uint32_t>(exports_.size())).u32(static_cast<uint32_t>(names_.size()));
        } else {
            heritageFieldAt = w.size();
            w.u32(1).u32(0);  // one heritage GUID, offset patched below
        }

        const std::size_t nameOffset = w.size();
        for (const std::string& name : names_) {
            if (version_ >= 64) {
                w.u8(static_cast<uint8_t>(name.size() + 1)).cstr(name);
            } else {
                w.cstr(name);
            }
            w.u32(0);  // name flags
        }

        const std::size_t importOffset = w.size();
        for (const ImportRow& row : imports_) {
            Compact(w, row.classPackage);
            Compact(w, row.className);
            w.i32(row.outer);
            Compact(w, row.objectName);
        }

        std::vector<std::pair<int64_t, int64_t>> placed;
        for (const ExportRow& row : exports_) {
            const int64_t offset = static_cast<int64_t>(w.size());
            const std::vector<uint8_t> data = row.data(offset);
            w.raw(data);
            placed.emplace_back(offset, static_cast<int64_t>(data.size()));
        }

        const std::size_t exportOffset = w.size();
        for (std::size_t i = 0; i < exports_.size(); ++i) {
            const ExportRow& row = exports_[i];
            Compact(w, row.classRef);
            Compact(w, row.super);
            w.i32(row.outer);
            Compact(w, row.objectName);
            w.u32(row.flags);
            Compact(w, static_cast<int32_t>(placed[i].second));
            if (placed[i].second > 0) Compact(w, static_cast<int32_t>(placed[i].first));
        }

        if (version_ < 68) {
            w.patch32(heritageFieldAt + 4, static_cast<uint32_t>(w.size()));
            w.fill(16, 0xAB);
        }
        w.patch32(countsAt, static_cast<uint32_t>(names_.size()));
        w.patch32(countsAt + 4, static_cast<uint32_t>(nameOffset));
        w.patch32(countsAt + 8, static_cast<uint32_t>(exports_.size()));
        w.patch32(countsAt + 12, static_cast<uint32_t>(exportOffset));
        w.patch32(countsAt + 16, static_cast<uint32_t>(imports_.size()));
        w.patch32(countsAt + 20, static_cast<uint32_t>(importOffset));
        return w.bytes();
    }

private:
    struct ImportRow {
        int32_t classPackage;
        int32_t className;
        int32_t outer;
        int32_t objectName;
    };
    struct ExportRow {
        int32_t classRef;
        int32_t super;
        int32_t outer;
        int32_t objectName;
        uint32_t flags;
        DataAt data;
    };

    uint16_t version_;
    uint32_t flags_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, int32_t> nameIndex_;
    std::vector<ImportRow> imports_;
    std::vector<ExportRow> exports_;
};

// Property tags, written into a ByteWriter with the names of a package builder.
class Properties {
public:
    Properties(PackageBuilder& package, ByteWriter& out) : package_(package), out_(out) {}

    // Type codes and size codes of the info byte.
    static constexpr uint8_t kByte = 1, kInt = 2, kBool = 3, kFloat = 4, kObject = 5, kName = 6, kStruct = 10,
                             kStr = 13;
    static constexpr uint8_t kSize1 = 0x00, kSize4 = 0x20, kSize12 = 0x30, kSize16 = 0x40, kSizeByte = 0x50,
                             kSizeWord = 0x60, kSizeInt = 0x70, kArrayFlag = 0x80;

    // Name and info byte of any tag; the caller writes what follows.
    ByteWriter& Tag(std::string_view name, uint8_t info) {
        Compact(out_, package_.Name(name));
        return out_.u8(info);
    }
    Properties& Byte(std::string_view name, uint8_t v) { Tag(name, kByte | kSize1); out_.u8(v); return *this; }
    Properties& Int(std::string_view name, int32_t v) { Tag(name, kInt | kSize4); out_.i32(v); return *this; }
    Properties& Bool(std::string_view name, bool v) {
        Tag(name, static_cast<uint8_t>(kBool | (v ? kArrayFlag : 0)));
        return *this;
    }
    Properties& Float(std::string_view name, float v) { Tag(name, kFloat | kSize4); out_.f32(v); return *this; }
    Properties& Object(std::string_view name, int32_t reference) {
        Tag(name, kObject | kSize4);
        Compact(out_, reference);
        return *this;
    }
    Properties& NameValue(std::string_view name, std::string_view value) {
        Tag(name, kName | kSize4);
        Compact(out_, package_.Name(value));
        return *this;
    }
    // A struct tag whose value is given whole; size code byte.
    Properties& Struct(std::string_view name, std::string_view structName, const std::vector<uint8_t>& value) {
        Compact(out_, package_.Name(name));
        out_.u8(kStruct | kSizeByte);
        Compact(out_, package_.Name(structName));
        out_.u8(static_cast<uint8_t>(value.size()));
        out_.raw(value);
        return *this;
    }
    Properties& Str(std::string_view name, std::string_view text) {
        Tag(name, kStr | kSizeByte);
        out_.u8(static_cast<uint8_t>(text.size() + 1));
        Compact(out_, static_cast<int32_t>(text.size() + 1));
        out_.cstr(text);
        return *this;
    }
    ByteWriter& End() {
        Compact(out_, package_.Name("None"));
        return out_;
    }
    ByteWriter& out() { return out_; }

private:
    PackageBuilder& package_;
    ByteWriter& out_;
};

}  // namespace qrx::test::unreal
