#pragma once

// All common routines in one include: files, INI, text, message boxes, waiting, opening
// documents and the version information.

#include "common/files.h"
#include "common/inifile.h"
#include "common/messagebox.h"
#include "common/shellopen.h"
#include "common/textroutines.h"
#include "common/versioninfo.h"
#include "common/wait.h"
