-- Run by ardour-lua: GullmothEcho.lua <session module> <folder> <seconds> <burst seconds> <burst at seconds>
--                    <plug-in id> <Delay host value> <Repeat host value> <Depth host value>
-- Makes a session in <folder>/echo-session with one stereo track: the test tone bounced into a region of
-- <burst seconds>, placed at <burst at seconds>, then Gullmoth Reverb (VST 2, by its id) with Delay, Repeat
-- and Depth set through the host; exports the first <seconds> to <folder>/echo.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, burst, at, pluginId = arg[1], tonumber (arg[2]), tonumber (arg[3]), tonumber (arg[4]), arg[5]
local delay, repeats, depth = tonumber (arg[6]), tonumber (arg[7]), tonumber (arg[8])
assert (folder and seconds and burst and at and pluginId and delay and repeats and depth,
        "usage: GullmothEcho.lua <session module> <folder> <seconds> <burst> <at> <id> <delay> <repeat> <depth>")

session.create (folder .. "/echo-session", "echo")
local track = session.newTrack ("Burst")

session.addBurst (track, burst, at)

local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 0)
session.setNamed (insert, plugin, "Delay", delay)
session.setNamed (insert, plugin, "Repeat", repeats)
session.setNamed (insert, plugin, "Depth", depth)
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "echo", seconds)
close_session ()
