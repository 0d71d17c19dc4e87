-- Run by ardour-lua: Vst3Render.lua <session module> <folder> <name> <seconds> <plug-in>
--                    [<parameter name> <value>]...
-- Makes a session in <folder>/<name>-session with one stereo track (the test tone, then the VST 3 plug-in, given
-- by its name or its class id as the host writes it, with the given parameter values, in the host's range of
-- each), saves the session and exports the first <seconds> to <folder>/<name>.wav.

local session = dofile (table.remove (arg, 1))
local kSettleMicroseconds = 500000

local folder, name, seconds, pluginName = arg[1], arg[2], tonumber (arg[3]), arg[4]
assert (folder and name and seconds and pluginName,
        "usage: Vst3Render.lua <session module> <folder> <name> <seconds> <plug-in> [<parameter name> <value>]...")

session.create (folder .. "/" .. name .. "-session", name)
local track = session.newTrack ("Tone")
session.addTestTone (track)
local insert, plugin = session.addPlugin (track, pluginName, ARDOUR.PluginType.VST3, 1)

for i = 5, #arg, 2 do
	local label, value = arg[i], tonumber (arg[i + 1])
	local index, port = session.parameterNamed (plugin, label)
	assert (index, "the plug-in has no input parameter '" .. label .. "'")
	local _, described = plugin:get_parameter_descriptor (port, ARDOUR.ParameterDescriptor ())
	local range = described[2]
	session.report ("parameter '" .. label .. "' (" .. index .. "): " .. range.lower .. " .. " .. range.upper
	                .. ", now " .. ARDOUR.LuaAPI.get_processor_param (insert, index))
	assert (ARDOUR.LuaAPI.set_processor_param (insert, index, value), "'" .. label .. "' refused " .. value)
	local stored = ARDOUR.LuaAPI.get_processor_param (insert, index)
	session.report ("parameter '" .. label .. "' = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "'" .. label .. "' did not take " .. value)
end

-- The processor takes the controller's values at its next blocks: the engine runs a while before the session is
-- saved, so that both halves' states agree. Saved before the export, after which the session tool may crash.
ARDOUR.LuaAPI.usleep (kSettleMicroseconds)
assert (Session:save_state ("", false, false, false, false, false) == 0, "the session was not saved")
session.report ("saved " .. Session:path ())

session.export (folder, name, seconds)
close_session ()
