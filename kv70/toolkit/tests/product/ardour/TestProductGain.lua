-- Run by ardour-lua: TestProductGain.lua <session module> <folder> <seconds> <plug-in id>
-- Makes a session in <folder>/gain-session with one stereo track: the test tone, then the toolkit's test
-- product (VST 2, by its id). Exports the first <seconds> to <folder>/default.wav with the plug-in's gain as it
-- starts, then with "Gain" at 0.8 (0 dB) to <folder>/unity.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, pluginId = arg[1], tonumber (arg[2]), arg[3]
assert (folder and seconds and pluginId, "usage: TestProductGain.lua <session module> <folder> <seconds> <id>")

session.create (folder .. "/gain-session", "gain")
local track = session.newTrack ("Tone")
session.addTestTone (track)
local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 1)
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "default", seconds)
session.setNamed (insert, plugin, "Gain", 0.8)
-- The processor takes a change at its next block: the engine runs a while before the export starts.
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "unity", seconds)
close_session ()
