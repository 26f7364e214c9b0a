# Shared by the install checks (sourced): a work directory removed on exit,
# and launchers run under Wine with the stand-in installer inside
# (tests/support/stand_in_installer.cpp).

source "$(dirname "${BASH_SOURCE[0]}")/../support/check_support.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/stand_in_record.sh"

start_work install-check
