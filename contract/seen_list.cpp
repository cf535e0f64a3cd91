/*
 * Holds the one list that every caller of Seen() shares, built on the first call.
 */
#include "seen_list.h"

namespace qrx {

SeenList& Seen() {
    static SeenList list;
    return list;
}

}  // namespace qrx
