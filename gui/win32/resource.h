#pragma once
// The program's resources, shared by the resource script and the windows.
#define IDI_PELUNAR 1
