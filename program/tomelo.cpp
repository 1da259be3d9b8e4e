// tomelo.exe: the e-book shelf and reader.
#include <windows.h>

#include "main/app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    CvemoApp app;
    return app.Main();
}
