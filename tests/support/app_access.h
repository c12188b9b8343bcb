#pragma once

#include "app/bbs_app.h"

namespace tavrin::test {

// The application's state in the middle of a dialogue, for tests that set it up or check it.
struct BbsAppAccess {
  static ListingState& Listing(BbsApp& app) { return app.listing_; }
  static DataFile& Data(BbsApp& app) { return app.data_; }
  static BbsRecord& NewEntry(BbsApp& app) { return app.newEntry_; }
  static LongDescRecord& NewDesc(BbsApp& app) { return app.newDesc_; }
};

inline ListingState& Listing(BbsApp& app) {
  return BbsAppAccess::Listing(app);
}
inline DataFile& Data(BbsApp& app) {
  return BbsAppAccess::Data(app);
}
inline BbsRecord& NewEntry(BbsApp& app) {
  return BbsAppAccess::NewEntry(app);
}
inline LongDescRecord& NewDesc(BbsApp& app) {
  return BbsAppAccess::NewDesc(app);
}

}  // namespace tavrin::test
