// The ids of the resources the build puts into each program's .exe
// (packaging/windows/program.rc.in includes this file) and the kit loads
// from it. Plain macros, since the resource compiler reads them too.
//
// Thread rules: none; constants only.
#pragma once

// The program's icon group (16 to 256 pixels). The lowest id, so Explorer,
// the task bar and shortcuts show it as the file's icon.
#define KIT_PROGRAM_ICON_ID 1
