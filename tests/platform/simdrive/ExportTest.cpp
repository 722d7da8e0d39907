// Scripted burns sent straight to the simulated drive, their exported disc read back by outside tools.
#include "tests/platform/simdrive/ExportBurns.h"

using namespace simtest;

TEST(SimDriveExport, TrackAtOnceDataBurnReadsBackWithIsoinfoAndCdInfo) {
    Harness h;
    trackAtOnceDataBurnReadsBackWithIsoinfoAndCdInfo(h);
}

TEST(SimDriveExport, SessionAtOnceAudioBurnWithCdTextReadsBackWithCdInfoAndCdrskin) {
    Harness h;
    sessionAtOnceAudioBurnWithCdTextReadsBackWithCdInfoAndCdrskin(h);
}
