@echo off
rem Runs modfix.exe beside this file with --dry-run on the folders dropped onto
rem this file, or on the folder it was started in.
"%~dp0modfix.exe" --dry-run %*
rem A refused command line ends the window at once otherwise.
if errorlevel 2 pause
