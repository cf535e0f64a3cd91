#include "zip_build.h"

#include <zip.h>

namespace qrx::host::serve {

namespace {

std::string ZipErrorText(zip_error_t* error) {
    const std::string text = zip_error_strerror(error);
    return text;
}

}  // namespace

ZipBuilder::ZipBuilder() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (source) {
        // Kept past zip_close, which would otherwise free it with the archive.
        zip_source_keep(source);
        zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
        if (archive) {
            archive_ = archive;
        }
        source_ = source;
    }
    zip_error_fini(&error);
}

ZipBuilder::~ZipBuilder() {
    if (archive_) zip_discard(static_cast<zip_t*>(archive_));
    if (source_) zip_source_free(static_cast<zip_source_t*>(source_));
}

bool ZipBuilder::Add(const std::string& path, std::vector<uint8_t> bytes, std::string* error) {
    auto* archive = static_cast<zip_t*>(archive_);
    if (!archive) {
        *error = "cannot make a ZIP file in memory";
        return false;
    }
    kept_.push_back(std::move(bytes));
    const std::vector<uint8_t>& kept = kept_.back();
    zip_source_t* data = zip_source_buffer(archive, kept.empty() ? nullptr : kept.data(), kept.size(), 0);
    if (!data || zip_file_add(archive, path.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
        *error = std::string("cannot add ") + path + " to the ZIP file: " + zip_strerror(archive);
        if (data) zip_source_free(data);
        return false;
    }
    return true;
}

std::optional<std::string> ZipBuilder::Finish(std::string* error) {
    auto* archive = static_cast<zip_t*>(archive_);
    auto* source = static_cast<zip_source_t*>(source_);
    if (!archive || !source) {
        *error = "cannot make a ZIP file in memory";
        return std::nullopt;
    }
    if (zip_close(archive) != 0) {
        *error = std::string("cannot write the ZIP file: ") + zip_strerror(archive);
        return std::nullopt;
    }
    archive_ = nullptr;
    kept_.clear();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source, &st) != 0 || zip_source_open(source) != 0) {
        *error = "cannot read the ZIP file back: " + ZipErrorText(zip_source_error(source));
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(st.size), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const zip_int64_t n = zip_source_read(source, out.data() + got, out.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    zip_source_close(source);
    if (got != out.size()) {
        *error = "cannot read the ZIP file back: " + ZipErrorText(zip_source_error(source));
        return std::nullopt;
    }
    return out;
}

}  // namespace qrx::host::serve
