#pragma once

#include "UPath.h"

// The real browse dialog: the prompt above a file dialog, owned by the request's window.
bool RunBrowseDialog(const TBrowseRequest &request, QString &picked);
