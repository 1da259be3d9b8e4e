// The start-up's steps that show windows of their own: the splash, the sign-in wizard, and the
// text of a shelf document that cannot be opened.
#pragma once

#include <string>

class CvemoApp;

namespace startup {

// Shows the splash picture modally (it fades in, stays and fades out).
void RunSplash(CvemoApp& app);
// Runs the sign-in wizard; true when an account is signed in and the program may go on.
bool RunSignIn(CvemoApp& app);
// String 102 of the program's string table.
std::wstring ShelfFailedText();

}  // namespace startup
