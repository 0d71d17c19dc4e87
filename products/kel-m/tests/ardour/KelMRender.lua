-- Run by ardour-lua: KelMRender.lua <session module> <folder> <name> <seconds> [<parameter> <host value>]...
-- Makes a session in <folder>/<name>-session with one stereo track (the test tone, then Kel-M with the given
-- host values, 0..1) and exports the first <seconds> to <folder>/<name>.wav.

local session = dofile (table.remove (arg, 1))
local kKelMUniqueId = "1145779056"
local kKelMParameterCount = 358

local folder, name, seconds = arg[1], arg[2], tonumber (arg[3])
assert (folder and name and seconds,
        "usage: KelMRender.lua <session module> <folder> <name> <seconds> [<parameter> <value>]...")

session.create (folder .. "/" .. name .. "-session", name)
local track = session.newTrack ("Tone")
session.addTestTone (track)
local eq, plugin = session.addPlugin (track, kKelMUniqueId, ARDOUR.PluginType.LXVST, 1)
assert (plugin:parameter_count () == kKelMParameterCount, "Kel-M shows the wrong parameter count")

for i = 4, #arg, 2 do
	local parameter, value = tonumber (arg[i]), tonumber (arg[i + 1])
	assert (ARDOUR.LuaAPI.set_processor_param (eq, parameter, value), "parameter " .. parameter .. " refused")
	local stored = ARDOUR.LuaAPI.get_processor_param (eq, parameter)
	local ok = false
	local label = plugin:parameter_label (plugin:nth_parameter (parameter, ok))
	session.report ("parameter " .. parameter .. " '" .. label .. "' = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "parameter " .. parameter .. " did not take " .. value)
end

session.export (folder, name, seconds)
close_session ()
