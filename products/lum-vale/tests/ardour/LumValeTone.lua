-- Run by ardour-lua: LumValeTone.lua <session module> <folder> <seconds> <plug-in id> <Source Angle host value>
-- Makes a session in <folder>/tone-session with one stereo track: the test tone (1 kHz) on the left channel
-- alone, then Lum Vale (VST 2, by its id) with "Source Angle" set through the host; exports the first
-- <seconds> to <folder>/tone.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, pluginId, angle = arg[1], tonumber (arg[2]), arg[3], tonumber (arg[4])
assert (folder and seconds and pluginId and angle, "usage: LumValeTone.lua <session module> <folder> <seconds> <id> <angle>")

session.create (folder .. "/tone-session", "tone")
local track = session.newTrack ("Tone")
session.addTestTone (track)
local leftOnly = ARDOUR.LuaAPI.new_luaproc (Session, "Lum Vale Left Only")
assert (not leftOnly:isnil (), "the left-only script was not found")
assert (track:add_processor_by_index (leftOnly, 1, nil, true), "the left-only script was not inserted")
local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 2)
session.setNamed (insert, plugin, "Source Angle", angle)
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "tone", seconds)
close_session ()
