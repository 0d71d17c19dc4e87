-- Run by ardour-lua: PelmTone.lua <session module> <folder> <seconds> <plug-in id> <1 kHz gain> <bypass>
-- Makes a session in <folder>/tone-session with one stereo track: the test tone (1 kHz, -20 dBFS), then the
-- equaliser (VST 2, by its id) with its 1 kHz band and its bypass set through the host in the host's range
-- (0 to 1). Exports the first <seconds> to <folder>/tone.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, pluginId = arg[1], tonumber (arg[2]), arg[3]
local band, bypass = tonumber (arg[4]), tonumber (arg[5])
assert (folder and seconds and pluginId and band and bypass,
        "usage: PelmTone.lua <session module> <folder> <seconds> <id> <1 kHz gain> <bypass>")

session.create (folder .. "/tone-session", "tone")
local track = session.newTrack ("Tone")
session.addTestTone (track)
local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 1)
session.setNamed (insert, plugin, "1 kHz gain", band)
session.setNamed (insert, plugin, "bypass", bypass)
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "tone", seconds)
close_session ()
