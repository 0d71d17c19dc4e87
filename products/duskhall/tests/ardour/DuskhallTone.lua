-- Run by ardour-lua: DuskhallTone.lua <session module> <folder> <seconds> <plug-in id> <wet> <dry>
-- Makes a session in <folder>/tone-session with one stereo track: the test tone (1 kHz), then Duskhall (VST 2,
-- by its id) in its first factory program; a wet or dry value of "keep" leaves the program's, others are
-- set through the host. Exports the first <seconds> to <folder>/tone.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, pluginId = arg[1], tonumber (arg[2]), arg[3]
local wet, dry = arg[4], arg[5]
assert (folder and seconds and pluginId and wet and dry,
        "usage: DuskhallTone.lua <session module> <folder> <seconds> <id> <wet> <dry>")

session.create (folder .. "/tone-session", "tone")
local track = session.newTrack ("Tone")
session.addTestTone (track)
local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 1)
if wet ~= "keep" then session.setNamed (insert, plugin, "Global Wet gain", tonumber (wet)) end
if dry ~= "keep" then session.setNamed (insert, plugin, "Global Dry gain", tonumber (dry)) end
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "tone", seconds)
close_session ()
