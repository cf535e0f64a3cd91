// One ReadObject held until the end of a scope. A read owes its
// ReleaseObject also when it fails, so the release happens either way.
#pragma once

#include "ut_objects.h"

namespace qrx::unreal {

class TUTObjectUse {
public:
    explicit TUTObjectUse(TUTObject& object, bool interpret = true) : object_(object) {
        try {
            object_.ReadObject(interpret);
        } catch (...) {
            object_.ReleaseObject();
            throw;
        }
    }
    ~TUTObjectUse() { object_.ReleaseObject(); }
    TUTObjectUse(const TUTObjectUse&) = delete;
    TUTObjectUse& operator=(const TUTObjectUse&) = delete;

private:
    TUTObject& object_;
};

}  // namespace qrx::unreal
