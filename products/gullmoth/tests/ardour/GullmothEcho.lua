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

local function setNamed (insert, plugin, label, value)
	local index = session.parameterNamed (plugin, label)
	assert (index, "the plug-in has no input parameter '" .. label .. "'")
	assert (ARDOUR.LuaAPI.set_processor_param (insert, index, value), "'" .. label .. "' refused " .. value)
	local stored = ARDOUR.LuaAPI.get_processor_param (insert, index)
	session.report ("parameter '" .. label .. "' (" .. index .. ") = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "'" .. label .. "' did not take " .. value)
end

session.create (folder .. "/echo-session", "echo")
local track = session.newTrack ("Burst")

session.addTestTone (track)
local tone = track:nth_plugin (0)
local itt = ARDOUR.InterThreadInfo ()
local bounced = track:bounce_range (0, math.floor (burst * session.kSampleRate), itt, tone, true, "burst", false)
assert (not bounced:isnil (), "the tone was not bounced")
assert (track:remove_processor (tone, nil, true) == 0, "the test tone was not removed")
local playlist = track:playlist ()
playlist:add_region (ARDOUR.RegionFactory.clone_region (bounced, true, false),
                     Temporal.timepos_t (math.floor (at * session.kSampleRate)), 1, false)
session.report ("region of " .. bounced:length ():samples () .. " samples")

local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 0)
setNamed (insert, plugin, "Delay", delay)
setNamed (insert, plugin, "Repeat", repeats)
setNamed (insert, plugin, "Depth", depth)
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "echo", seconds)
close_session ()
