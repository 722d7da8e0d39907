// Controller of the erase panel; made on first use by whichever window opens the panel.
#pragma once

class EraseController {
  public:
    virtual ~EraseController() = default;
};

extern EraseController* g_eraseController;
