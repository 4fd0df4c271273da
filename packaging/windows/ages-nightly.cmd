@echo off
rem Renews the age chart of the board in C:\BBS: the board's nightly event
rem or Task Scheduler (ages-nightly.xml) calls this file. The banner, the
rem progress texts and, after a failure, the report and the line that says
rem what failed and why go to ages.log in the board's folder. The exit
rem status is ages's own: 0 for a complete run, the error number after a
rem failure, -1073741510 (0xC000013A) after Ctrl+C or Ctrl+Break.
rem Change the two paths where the board or ages.exe stand elsewhere; run
rem from another folder, ages finds no ages.cfg and ends with status 53.
cd /d C:\BBS
C:\ages\ages.exe >ages.log 2>&1

rem "if errorlevel N" holds for every status of N or more, so the tests
rem go from the highest number down. A break's status is negative: below
rem 0, so only the last line takes it. Nothing but echo and goto may stand
rem between ages and "exit /b": in a .cmd file, set puts errorlevel to 0.
if errorlevel 77 goto failed
if errorlevel 76 goto path_not_found
if errorlevel 71 goto failed
if errorlevel 70 goto locked
if errorlevel 1 goto failed
if errorlevel 0 goto done
echo ages was stopped by a break (status %errorlevel%)
goto done
:path_not_found
echo ages: a folder of ages.cfg's line 2 or 3 does not exist (status 76)
goto failed
:locked
echo ages: another program holds the chart or the user base (status 70)
:failed
echo ages ended with status %errorlevel%; the last line of C:\BBS\ages.log says why
:done
exit /b %errorlevel%
