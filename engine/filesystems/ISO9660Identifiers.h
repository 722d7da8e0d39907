// The texts of an ISO 9660 volume descriptor the user chooses (ECMA-119, 8.4.5 and 8.4.13-8.4.15).
// An empty system identifier keeps the builder's own.
#pragma once

#include <string>

struct ISO9660Identifiers {
    std::string volumeSet;
    std::string system;
    std::string publisher;
    std::string dataPreparer;
};
