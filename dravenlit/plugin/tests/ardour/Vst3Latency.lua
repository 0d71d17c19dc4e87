-- Run by ardour-lua: Vst3Latency.lua <session module> <folder> <plug-in> <expected latency>
--                    [<parameter name> <value>]...
-- Makes a session in <folder>/latency-session with one stereo track holding the VST 3 plug-in (by its name or
-- class id), sets the given parameter values (in the host's range of each) and reports the latency the host has
-- for the plug-in, "latency <samples>", until it is the expected one or a time passed.

local session = dofile (table.remove (arg, 1))
local kPolls = 40
local kPollMicroseconds = 50000

local folder, pluginName, expected = arg[1], arg[2], tonumber (arg[3])
assert (folder and pluginName and expected,
        "usage: Vst3Latency.lua <session module> <folder> <plug-in> <expected latency> [<parameter name> <value>]...")

session.create (folder .. "/latency-session", "latency")
local track = session.newTrack ("Track")
local insert, plugin = session.addPlugin (track, pluginName, ARDOUR.PluginType.VST3, 0)
session.report ("latency " .. insert:signal_latency ())

local watched = 0
for i = 4, #arg, 2 do
	local label, value = arg[i], tonumber (arg[i + 1])
	watched = session.parameterNamed (plugin, label)
	assert (watched, "the plug-in has no input parameter '" .. label .. "'")
	assert (ARDOUR.LuaAPI.set_processor_param (insert, watched, value), "'" .. label .. "' refused " .. value)
end

-- The plug-in hands its changes to the host at the host's next call on the interface thread, as a host's
-- interface would make one at every redraw: reading a parameter back is that call here.
for _ = 1, kPolls do
	if insert:signal_latency () == expected then break end
	ARDOUR.LuaAPI.usleep (kPollMicroseconds)
	ARDOUR.LuaAPI.get_processor_param (insert, watched)
	session.report ("latency " .. insert:signal_latency ())
end
close_session ()
