#include "GUI/Common/BurnProcessSeam.h"

namespace tvx::gui {

namespace {

BurnProcessApi*& installedApi() {
    static BurnProcessApi* api = nullptr;
    return api;
}

}  // namespace

void setBurnProcessApi(BurnProcessApi* api) {
    installedApi() = api;
}

BurnProcessApi& burnProcessApi() {
    return installedApi() ? *installedApi() : engineBurnProcessApi();
}

}  // namespace tvx::gui
