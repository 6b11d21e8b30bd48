#!/bin/sh
# Two runs of the framework's end-to-end program in one session (one HOME): what the first stores,
# the second finds. They share the server's port through a file, and with it the page's origin.
set -e
program=$1
export VELKO_E2E_PORT_FILE="$HOME/e2e-port"
"$program" --gtest_filter='FrameworkRestart.Writes*'
"$program" --gtest_filter='FrameworkRestart.Finds*'
