#pragma once

#include "UPath.h"

// The real browse dialog: the prompt above a file dialog, owned by the active window. The
// program installs it as the location resolver's browse runner at start-up
// (SetBrowseRunner), so that the resolver itself needs no widgets.
bool RunBrowseDialog(const TBrowseRequest &request, QString &picked);
