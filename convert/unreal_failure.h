// How an Unreal object the package reader could not read is reported: the
// entry is written as extracted, with the reader's reason.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "converter.h"
#include "ut_errors.h"

namespace qrx::convert {

// Only to be called inside a catch block: names the exception being handled.
inline ConvertResult UnreadableObject(std::string_view what) {
    ConvertResult result;
    const std::string head = std::string(what) + " could not be read";
    try {
        throw;
    } catch (const unreal::TUTError& e) {
        result.warning = head + " (" + (e.Detail().empty() ? e.what() : e.Detail()) + "); written as extracted";
    } catch (const std::exception& e) {
        result.warning = head + " (" + e.what() + "); written as extracted";
    } catch (...) {
        result.warning = head + "; written as extracted";
    }
    return result;
}

}  // namespace qrx::convert
