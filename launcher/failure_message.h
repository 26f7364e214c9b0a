// The one message a failed run shows.
#pragma once

// Shows "Sorry, the installer was unable to start up. ..." and waits for
// the user to close it; or shows nothing when this process's window station
// is not visible (a service, or anything else in session 0), where nobody
// could close the box and the run would hang until something killed it.
void ShowFailureMessage();

// False only when the system says that this process's window station is
// not visible; true where it cannot tell, as a box was always shown there.
bool IsWindowStationVisible();
