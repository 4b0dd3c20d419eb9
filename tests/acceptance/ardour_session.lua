-- SPDX-License-Identifier: GPL-3.0-or-later
-- Drives one Ardour session for the acceptance test, in one of two phases,
-- with the plug-in as a VST3 or as an LV2.
--
--   ardour7-lua ardour_session.lua create DIR NAME FORMAT PLUGIN ID=VALUE...
--     Creates the session with a stereo track carrying the plug-in, checks the
--     plug-in's parameter list, sets the given parameters, lets the engine
--     process, saves and closes.
--
--   ardour7-lua ardour_session.lua render DIR NAME FORMAT PLUGIN START END ID=VALUE...
--     Loads the saved session (into which the test has put an input region),
--     checks that every parameter kept its value, bounces START..END through
--     the track up to and including the plug-in, then engages the host's
--     bypass and bounces the same range again.
--
--   ardour7-lua ardour_session.lua automate DIR NAME FORMAT PLUGIN ID=VALUE
--     Loads the session, switches the plug-in on, gives the parameter an
--     automation lane holding VALUE, plays it back while the transport rolls,
--     checks that the parameter took the value, and saves.
--
-- FORMAT is VST3 (PLUGIN is the plug-in's name; values are Ardour's
-- normalised 0..1) or LV2 (PLUGIN is the URI; values are the plug-in's own
-- units). Results are printed as lines starting with "nightwell:" for the
-- test to read; any failed check raises an error, which makes ardour7-lua
-- exit with 1.

local pluginName = "Nightwell_v0-1-1"
local trackName = "Nightwell"
local parameterNames = { "Mix", "DelayMix", "OutputGain", "Delay", "Feedback", "Threshold", "Depth" }

-- The host's bypass follows the seven parameters: the VST3 wrapper's "Bypass"
-- (engaged at 1) or the LV2 port designated lv2:enabled (bypassed at 0).
local formats = {
	VST3 = { type = ARDOUR.PluginType.VST3, bypassName = "Bypass", bypassEngaged = 1 },
	LV2 = { type = ARDOUR.PluginType.LV2, bypassName = "Enabled", bypassEngaged = 0 },
}
local bypassIndex = #parameterNames

local function fail (message)
	error ("nightwell: FAILED: " .. message, 0)
end

local function report (...)
	print ("nightwell: " .. table.concat ({ ... }, " "))
end

-- "Mix=0.75" ... into { { index = 0, name = "Mix", value = 0.75 }, ... }
local function parseSettings (first)
	local settings = {}
	for i = first, #arg do
		local name, value = string.match (arg[i], "^([%a]+)=([%d%.eE+-]+)$")
		if not name then fail ("bad setting argument " .. arg[i]) end
		local index
		for k, n in ipairs (parameterNames) do
			if n == name then index = k - 1 end
		end
		if index == nil then fail ("unknown parameter " .. name) end
		settings[#settings + 1] = { index = index, name = name, value = tonumber (value) }
	end
	return settings
end

local function waitForProcessing ()
	-- A few complete cycles, so parameter changes have reached the plug-in's
	-- audio thread and any ramps they start have run out.
	for _ = 1, 20 do
		if not ARDOUR.LuaAPI.wait_for_process_callback (1, 2000) then
			fail ("the audio engine stopped calling back")
		end
	end
end

local function findTrack ()
	for route in Session:get_tracks ():iter () do
		if route:name () == trackName then return route:to_track () end
	end
	fail ("no track named " .. trackName .. " in the session")
end

local function findPlugin (track)
	local i = 0
	while true do
		local processor = track:nth_plugin (i)
		if processor:isnil () then break end
		local insert = processor:to_insert ()
		if not insert:isnil () and insert:plugin (0):name () == pluginName then
			return processor, insert:plugin (0)
		end
		i = i + 1
	end
	fail ("the track has no " .. pluginName .. " plug-in")
end

-- Ardour numbers a plug-in's parameters differently per format (an LV2's
-- numbers are its port indices, audio ports included); the host's controls
-- are the input controls among them, in order, and the set_processor_param
-- index of a control is its place in that list.
local function checkParameterList (plugin, format)
	local expected = {}
	for _, n in ipairs (parameterNames) do expected[#expected + 1] = n end
	expected[#expected + 1] = format.bypassName

	local controls = {}
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (i) then
			if not plugin:parameter_is_input (i) then fail ("parameter " .. i .. " is an output control") end
			controls[#controls + 1] = i
		end
	end
	if #controls ~= #expected then
		fail (string.format ("the plug-in has %d controls, expected %d", #controls, #expected))
	end
	for k, name in ipairs (expected) do
		local i = controls[k]
		local label = plugin:parameter_label (i)
		if label ~= name then
			fail (string.format ("control %d is %q, expected %q", k - 1, label, name))
		end
		local _, descriptor = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
		descriptor = descriptor[2]
		report ("descriptor", name, string.format ("%.17g %.17g %.17g", descriptor.lower, descriptor.upper, descriptor.normal),
		        descriptor.toggled and "toggle" or "continuous")
	end
	report ("parameters", table.concat (expected, ","))
	return controls
end

local function parameterValue (processor, index)
	local value = ARDOUR.LuaAPI.get_processor_param (processor, index, true)
	return value
end

local function checkValues (processor, settings, when)
	for _, s in ipairs (settings) do
		local value = parameterValue (processor, s.index)
		if value ~= s.value then
			fail (string.format ("%s: %s is %.17g, expected %.17g", when, s.name, value, s.value))
		end
		report ("value", when, s.name, string.format ("%.17g", value))
	end
end

local function bounce (track, processor, first, last, label)
	local region = track:bounce_range (first, last, ARDOUR.InterThreadInfo (), processor, true, "")
	if region:isnil () then fail ("bounce " .. label .. " produced no region") end
	if region:length ():samples () ~= last - first then
		fail (string.format ("bounce %s is %d samples long, expected %d", label, region:length ():samples (), last - first))
	end
	local paths = {}
	for c = 0, region:to_audioregion ():n_channels () - 1 do
		paths[#paths + 1] = region:source (c):to_filesource ():path ()
	end
	report ("bounce", label, table.concat (paths, "\t"))
end

local phase, dir, name, formatName, pluginId = arg[1], arg[2], arg[3], arg[4], arg[5]
if not (phase and dir and name and formatName and pluginId) then fail ("usage: create|render DIR NAME FORMAT PLUGIN ...") end
local format = formats[formatName]
if not format then fail ("unknown plug-in format " .. formatName) end

if phase == "create" then
	local settings = parseSettings (6)
	if not create_session (dir, name, 48000) then fail ("cannot create the session in " .. dir) end
	report ("engine", AudioEngine:current_backend_name (), Session:nominal_sample_rate (), Session:get_block_size ())

	local tracks = Session:new_audio_track (2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("cannot add a stereo audio track") end
	local track = tracks:front ()

	local processor = ARDOUR.LuaAPI.new_plugin (Session, pluginId, format.type, "")
	if processor:isnil () then fail ("Ardour cannot instantiate the " .. formatName .. " plug-in " .. pluginId) end
	if track:add_processor_by_index (processor, 0, nil, true) ~= 0 then fail ("cannot add the plug-in to the track") end

	local plugin = processor:to_insert ():plugin (0)
	checkParameterList (plugin, format)

	for _, s in ipairs (settings) do
		if not ARDOUR.LuaAPI.set_processor_param (processor, s.index, s.value) then
			fail ("cannot set " .. s.name)
		end
	end
	waitForProcessing ()
	checkValues (processor, settings, "set")

	-- Saved switched off. A value that changes while the plug-in runs is
	-- reached along a ramp of single-precision steps, which for Feedback and
	-- Threshold ends a few millionths away from the value itself; a value
	-- that arrives before the host prepares the plug-in is taken exactly, and
	-- that is how nightwell-render applies its settings. Switched off, the
	-- reloaded plug-in receives the restored values before Ardour prepares it
	-- (when the render phase switches it on), just as the renderer does.
	processor:deactivate ()
	waitForProcessing ()
	if processor:active () then fail ("the plug-in did not switch off") end

	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save the session") end
	close_session ()
	report ("created", dir, name)

elseif phase == "render" then
	local first, last = tonumber (arg[6]), tonumber (arg[7])
	local settings = parseSettings (8)
	if not load_session (dir, name) then fail ("cannot load the session " .. dir) end
	report ("engine", AudioEngine:current_backend_name (), Session:nominal_sample_rate (), Session:get_block_size ())

	local track = findTrack ()
	-- Nothing reaches the track but its own playlist: before a bounce the
	-- plug-in hears silence, whatever the backend's inputs carry.
	track:input ():disconnect_all (nil)
	for c = 0, 1 do
		if track:input ():audio (c):connected () then fail ("cannot disconnect the track's inputs") end
	end
	local processor, plugin = findPlugin (track)
	checkParameterList (plugin, format)
	if processor:active () then fail ("the plug-in was saved switched off but reloaded switched on") end
	checkValues (processor, settings, "reloaded")
	processor:activate ()
	waitForProcessing ()
	if not processor:active () then fail ("the plug-in did not switch on") end

	bounce (track, processor, first, last, "processed")

	if not ARDOUR.LuaAPI.set_processor_param (processor, bypassIndex, format.bypassEngaged) then fail ("cannot engage the bypass") end
	waitForProcessing ()
	if parameterValue (processor, bypassIndex) ~= format.bypassEngaged then fail ("the bypass did not engage") end
	bounce (track, processor, first, last, "bypassed")

	close_session ()
	report ("rendered", dir, name)

elseif phase == "automate" then
	local settings = parseSettings (6)
	if #settings ~= 1 then fail ("automate takes one ID=VALUE") end
	local s = settings[1]
	if not load_session (dir, name) then fail ("cannot load the session " .. dir) end

	local processor, plugin = findPlugin (findTrack ())
	local controls = checkParameterList (plugin, format)

	-- The session was saved with the plug-in switched off; automation is
	-- played to a running plug-in (an LV2 reads its ports only while it runs).
	processor:activate ()
	waitForProcessing ()
	if not processor:active () then fail ("the plug-in did not switch on") end

	local parameter = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, controls[s.index + 1])
	local control = processor:to_automatable ():automation_control (parameter, false)
	if control:isnil () then fail ("Ardour has no automation control for " .. s.name) end

	-- A lane with the value from the session start to well past the roll.
	local lane = control:alist ()
	lane:add (Temporal.timepos_t (0), s.value, false, false)
	lane:add (Temporal.timepos_t (Session:nominal_sample_rate () * 60), s.value, false, false)
	control:set_automation_state (ARDOUR.AutoState.Play)
	if control:automation_state () ~= ARDOUR.AutoState.Play then fail ("the lane of " .. s.name .. " does not play") end

	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	waitForProcessing ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	waitForProcessing ()
	if not Session:transport_rolling () then fail ("the transport did not roll") end
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	waitForProcessing ()

	checkValues (processor, settings, "automated")
	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save the session") end
	close_session ()
	report ("automated", dir, name)
else
	fail ("unknown phase " .. phase)
end
