# The environment of every test, set in ctest before any test starts (each test
# inherits it): the programs the tests start ask an NTP server on this machine, where
# nothing answers (a test that wants an answer starts a simulator and names it), and
# no update server but the local one a test names itself. Nothing a test starts
# reaches another machine.
set(ENV{ZUD_NTP_SERVER} "127.0.0.1:9")
foreach(variable ZUD_UPDATE_URL ZUD_UPDATE_CA_FILE ZUD_UPDATE_PUBLIC_KEY)
  unset(ENV{${variable}})
endforeach()
