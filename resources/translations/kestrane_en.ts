<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
    <context>
        <name>FirmwareDialog</name>
        <message>
            <source>读版本</source>
            <translation>Read Version</translation>
        </message>
        <message>
            <source>固件选择</source>
            <translation>Select</translation>
        </message>
        <message>
            <source>固件升级</source>
            <translation>Upgrade</translation>
        </message>
        <message>
            <source>固件版本:
</source>
            <translation>Firmware Version:
</translation>
        </message>
        <message>
            <source>
固件名称:
</source>
            <translation>
Firmware Name:
</translation>
        </message>
        <message>
            <source>
固件版本:
</source>
            <translation>
Firmware Version:
</translation>
        </message>
        <message>
            <source>
固件名称:[升级成功]
</source>
            <translation>
Firmware Name:[upgrade succeeded]
</translation>
        </message>
        <message>
            <source>FDCAN固件升级</source>
            <translation>FDCAN Firmware Upgrade</translation>
        </message>
        <message>
            <source>电机固件升级</source>
            <translation>Motor Firmware Upgrade</translation>
        </message>
        <message>
            <source>
升级失败：</source>
            <translation>
Upgrade failed: </translation>
        </message>
    </context>
    <context>
        <name>FirmwareGroupBox</name>
        <message>
            <source>电机固件升级</source>
            <translation>Motor Firmware Upgrade</translation>
        </message>
        <message>
            <source>读版本</source>
            <translation>Read Version</translation>
        </message>
        <message>
            <source>固件选择</source>
            <translation>Select Firmware</translation>
        </message>
        <message>
            <source>固件升级</source>
            <translation>Upgrade Firmware</translation>
        </message>
        <message>
            <source>固件名称</source>
            <translation>Firmware Name</translation>
        </message>
    </context>
    <context>
        <name>JZChat</name>
        <message>
            <source>Jovra智能chat</source>
            <translation>Jovra Smart Chat</translation>
        </message>
        <message>
            <source>对话内容将显示在这里...</source>
            <translation>The conversation will appear here...</translation>
        </message>
        <message>
            <source>输入消息...</source>
            <translation>Type a message...</translation>
        </message>
        <message>
            <source>发送</source>
            <translation>Send</translation>
        </message>
        <message>
            <source>&lt;b&gt;上帝:&lt;/b&gt; </source>
            <translation>&lt;b&gt;Me:&lt;/b&gt; </translation>
        </message>
        <message>
            <source>错误: Python进程未运行!</source>
            <translation>Error: the chatbot program is not running!</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>提示</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>错误</source>
            <translation>Error</translation>
        </message>
        <message>
            <source>请打开设备</source>
            <translation>Please open the device</translation>
        </message>
        <message>
            <source>打开设备时出现错误</source>
            <translation>An error occurred while opening the device</translation>
        </message>
        <message>
            <source>数据接收错误</source>
            <translation>Data receive error</translation>
        </message>
        <message>
            <source>canid不能为空</source>
            <translation>The CAN id must not be empty</translation>
        </message>
        <message>
            <source>参数不能为空</source>
            <translation>Parameters must not be empty</translation>
        </message>
        <message>
            <source>设备无应答，请重新校准！！</source>
            <translation>The device does not answer, please calibrate again!!</translation>
        </message>
        <message>
            <source>数据传输错误！</source>
            <translation>Data transfer error!</translation>
        </message>
        <message>
            <source>写参数成功</source>
            <translation>Parameters written</translation>
        </message>
        <message>
            <source>请配置FDCAN并打开设备后重试！</source>
            <translation>Please configure the FDCAN adapter, open the device and try again!</translation>
        </message>
        <message>
            <source>未选择固件文件！</source>
            <translation>No firmware file chosen!</translation>
        </message>
        <message>
            <source>请打开fdcan设备</source>
            <translation>Please open the FDCAN device</translation>
        </message>
        <message>
            <source>固件升级失败！</source>
            <translation>Firmware upgrade failed!</translation>
        </message>
        <message>
            <source>校准成功！</source>
            <translation>Calibration succeeded!</translation>
        </message>
        <message>
            <source>新老校准判别失败！</source>
            <translation>Could not tell the new calibration from the old!</translation>
        </message>
        <message>
            <source>补偿表接收失败！</source>
            <translation>Compensation table not received!</translation>
        </message>
        <message>
            <source>波特率配置成功</source>
            <translation>Baud rate configured</translation>
        </message>
        <message>
            <source>波特率配置失败</source>
            <translation>Baud rate configuration failed</translation>
        </message>
        <message>
            <source>请更新FDCAN模块到最新固件(单路更新至1004及以上)！</source>
            <translation>Please update the FDCAN module to the latest firmware (single channel: 1004 or later)!</translation>
        </message>
        <message>
            <source>    _refer     _real     
</source>
            <translation>    _refer     _real     
</translation>
        </message>
        <message>
            <source>    _refer     _real     _err     _raw   _count 
</source>
            <translation>    _refer     _real     _err     _raw   _count 
</translation>
        </message>
        <message>
            <source>扫描设备失败: </source>
            <translation>Device scan failed: </translation>
        </message>
        <message>
            <source>电机波特率</source>
            <translation>Motor baud rate</translation>
        </message>
        <message>
            <source>总线上 ID：0x%1 不存在，
总线上设备数量为 %2，ID：%3</source>
            <translation>ID 0x%1 is not on the bus,
%2 devices on the bus, IDs: %3</translation>
        </message>
        <message>
            <source>确认操作</source>
            <translation>Confirm</translation>
        </message>
        <message>
            <source>确认</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>验证码确认</source>
            <translation>Verification</translation>
        </message>
        <message>
            <source>请输入：</source>
            <translation>Please type: </translation>
        </message>
        <message>
            <source>验证码错误，请重新输入</source>
            <translation>Wrong verification word, please type it again</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>校准</source>
            <translation>Calibration</translation>
        </message>
        <message>
            <source>质量分析</source>
            <translation>Quality Analysis</translation>
        </message>
        <message>
            <source>CANOpen</source>
            <translation>CANOpen</translation>
        </message>
        <message>
            <source>PDO映射</source>
            <translation>PDO Mapping</translation>
        </message>
        <message>
            <source>测试</source>
            <translation>Test</translation>
        </message>
    </context>
    <context>
        <name>CustomBaudDialog</name>
        <message>
            <source>仲裁域</source>
            <translation>Arbitration</translation>
        </message>
        <message>
            <source>数据域</source>
            <translation>Data field</translation>
        </message>
        <message>
            <source>%1%2须为1到%3的整数</source>
            <translation>%1 %2 must be a whole number from 1 to %3</translation>
        </message>
        <message>
            <source>分频系数</source>
            <translation>division factor</translation>
        </message>
        <message>
            <source>仲裁波特率不得大于1M</source>
            <translation>Arbitration Baud Rate shall not exceed 1M</translation>
        </message>
        <message>
            <source>%1波特率为%2 bit/s，不是整数</source>
            <translation>%1 baud rate is %2 bit/s, not a whole number</translation>
        </message>
        <message>
            <source>%1波特率%2 kbit/s：时钟%3 MHz下找不到采样点在%4%到%5%之间的分频组合</source>
            <translation>%1 baud rate %2 kbit/s: at %3 MHz no division factor and segments give a sampling point from %4% to %5%</translation>
        </message>
        <message>
            <source>%1波特率%2 kbit/s：可得到的最接近波特率为%3 kbit/s，偏差%4%，超过0.5%</source>
            <translation>%1 baud rate %2 kbit/s: the nearest rate possible is %3 kbit/s, %4% off, more than 0.5%</translation>
        </message>
        <message>
            <source>%1采样点为%2%，不得低于50%</source>
            <translation>%1 sampling point is %2%; it must be at least 50%</translation>
        </message>
        <message>
            <source>%1同步跳变宽度须为1到%2（不得大于Seg1和Seg2）</source>
            <translation>%1 sync jump width must be from 1 to %2 (not above Seg1 or Seg2)</translation>
        </message>
        <message>
            <source>非法波特率</source>
            <translation>Invaild Baud Rate</translation>
        </message>
        <message>
            <source>%1波特率须为大于0的数（kbit/s）</source>
            <translation>%1 baud rate must be a number above 0 (kbit/s)</translation>
        </message>
        <message>
            <source>%1（实际%2 kbit/s）</source>
            <translation>%1 (actual %2 kbit/s)</translation>
        </message>
        <message>
            <source>仲裁域参数不能为空</source>
            <translation>Arbitration parameters cannot be empty</translation>
        </message>
        <message>
            <source>数据域参数不能为空</source>
            <translation>Data field parameters cannot be empty</translation>
        </message>
        <message>
            <source>错误</source>
            <translation>Error</translation>
        </message>
    </context>
    <context>
        <name>customBaudDialog</name>
        <message>
            <source>自定义波特率配置</source>
            <translation>Custom Baud Rate Configuration</translation>
        </message>
        <message>
            <source>时钟频率(MHz):</source>
            <translation>Clock Frequency(MHz):</translation>
        </message>
        <message>
            <source>仲裁域波特率(Kbps)</source>
            <translation>Arbitration Baud Rate(Kbps)</translation>
        </message>
        <message>
            <source>波特率:</source>
            <translation>Baud Rate:</translation>
        </message>
        <message>
            <source>Kpbs</source>
            <translation>Kbps</translation>
        </message>
        <message>
            <source>分频系数:</source>
            <translation>Division Factor:</translation>
        </message>
        <message>
            <source>同步跳变宽度:</source>
            <translation>Sync Jump Width:</translation>
        </message>
        <message>
            <source>采样点:</source>
            <translation>Sampling Point:</translation>
        </message>
        <message>
            <source>数据域波特率(Kbps)</source>
            <translation>Data Field Baud Rate(Kbps)</translation>
        </message>
        <message>
            <source>清除</source>
            <translation>Clear</translation>
        </message>
        <message>
            <source>自动计算参数</source>
            <translation>AutoCalParam</translation>
        </message>
        <message>
            <source>配置</source>
            <translation>Config</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
    </context>
    <context>
        <name>ConnectGroupBox</name>
        <message>
            <source>设备端口</source>
            <translation>Device Port</translation>
        </message>
        <message>
            <source>工作模式</source>
            <translation>Working Mode</translation>
        </message>
        <message>
            <source>数据域波特率</source>
            <translation>Data Field Baud Rate</translation>
        </message>
        <message>
            <source>采样点</source>
            <translation>Sampling Point</translation>
        </message>
        <message>
            <source>固件更新</source>
            <translation>FW Update</translation>
        </message>
        <message>
            <source>恢复出厂</source>
            <translation>Factory Reset</translation>
        </message>
        <message>
            <source>保存参数</source>
            <translation>Save Param</translation>
        </message>
        <message>
            <source>刷新设备</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>更新配置</source>
            <translation>Update Config</translation>
        </message>
        <message>
            <source>自定义</source>
            <translation>Customize</translation>
        </message>
        <message>
            <source>仲裁域波特率</source>
            <translation>Arbitration Baud Rate</translation>
        </message>
        <message>
            <source>波特率</source>
            <translation>Baud Rate</translation>
        </message>
        <message>
            <source>选择文件</source>
            <translation>Select File</translation>
        </message>
        <message>
            <source>烧录文件 (*.enc)</source>
            <translation>Programming File (*.enc)</translation>
        </message>
    </context>
    <context>
        <name>FdcanAdapterControl</name>
        <message>
            <source>固件文件无法打开：%1</source>
            <translation>Cannot open the firmware file: %1</translation>
        </message>
        <message>
            <source>固件文件无法读取：%1</source>
            <translation>Cannot read the firmware file: %1</translation>
        </message>
        <message>
            <source>固件文件为空</source>
            <translation>The firmware file is empty</translation>
        </message>
        <message>
            <source>固件包%1/%2未被确认（代码%3）：%4</source>
            <translation>Firmware packet %1 of %2 not acknowledged (code %3): %4</translation>
        </message>
        <message>
            <source>升级结束命令未被确认（代码%1）：%2</source>
            <translation>End of upgrade not acknowledged (code %1): %2</translation>
        </message>
    </context>
    <context>
        <name>Ui_ConnectGroupBox</name>
        <message>
            <source>FDCAN配置</source>
            <translation>FDCAN Configuration</translation>
        </message>
        <message>
            <source>设备端口</source>
            <translation>Device Port</translation>
        </message>
        <message>
            <source>工作模式</source>
            <translation>Working Mode</translation>
        </message>
        <message>
            <source>仲裁域波特率</source>
            <translation>Arbitration Baud Rate</translation>
        </message>
        <message>
            <source>数据域波特率</source>
            <translation>Data Field Baud Rate</translation>
        </message>
        <message>
            <source>采样点</source>
            <translation>Sampling Point</translation>
        </message>
        <message>
            <source>固件更新</source>
            <translation>Firmware Update</translation>
        </message>
        <message>
            <source>恢复出厂</source>
            <translation>Factory Reset</translation>
        </message>
        <message>
            <source>保存配置</source>
            <translation>Save Config</translation>
        </message>
        <message>
            <source>刷新设备</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>更新配置</source>
            <translation>Update Config</translation>
        </message>
    </context>
    <context>
        <name>DataListQueueSettingsDialog</name>
        <message>
            <source>队列发送设置</source>
            <translation>Queue Send Settings</translation>
        </message>
        <message>
            <source>无限循环</source>
            <translation>Infinite Loop</translation>
        </message>
        <message>
            <source>-1=无限循环；0=不执行；&gt;0=整队列顺序跑该轮数</source>
            <translation>-1=infinite loop; 0=no execution; &gt;0=run the entire queue that many times</translation>
        </message>
        <message>
            <source> ms</source>
            <translation> ms</translation>
        </message>
        <message>
            <source>新加行的默认发送间隔；行间隔填0表示不发送该行</source>
            <translation>Default send interval for new rows; set to 0 to skip sending that row</translation>
        </message>
        <message>
            <source>循环次数：</source>
            <translation>Loop Count:</translation>
        </message>
        <message>
            <source>默认发送间隔：</source>
            <translation>Default Interval:</translation>
        </message>
    </context>
    <context>
        <name>CanDataListModel</name>
        <message>
            <source>CAN类型</source>
            <translation>CAN Type</translation>
        </message>
        <message>
            <source>帧类型</source>
            <translation>Type</translation>
        </message>
        <message>
            <source>帧格式</source>
            <translation>Format</translation>
        </message>
        <message>
            <source>帧ID(HEX)</source>
            <translation>ID(HEX)</translation>
        </message>
        <message>
            <source>数据长度</source>
            <translation>DataLen</translation>
        </message>
        <message>
            <source>数据内容(HEX)</source>
            <translation>Data(HEX)</translation>
        </message>
        <message>
            <source>间隔(ms)</source>
            <translation>Interval(ms)</translation>
        </message>
        <message>
            <source>次数</source>
            <translation>Count</translation>
        </message>
        <message>
            <source>FD加速</source>
            <translation>FD Acc</translation>
        </message>
        <message>
            <source>数据帧</source>
            <translation>Data</translation>
        </message>
        <message>
            <source>远程帧</source>
            <translation>Remote</translation>
        </message>
        <message>
            <source>标准帧</source>
            <translation>Standard</translation>
        </message>
        <message>
            <source>扩展帧</source>
            <translation>Extended</translation>
        </message>
    </context>
    <context>
        <name>CanDataListDelegate</name>
        <message>
            <source>FD加速</source>
            <translation>FD Acc</translation>
        </message>
        <message>
            <source>数据帧</source>
            <translation>Data</translation>
        </message>
        <message>
            <source>远程帧</source>
            <translation>Remote</translation>
        </message>
        <message>
            <source>标准帧</source>
            <translation>Standard</translation>
        </message>
        <message>
            <source>扩展帧</source>
            <translation>Extended</translation>
        </message>
    </context>
    <context>
        <name>uartDataListSendWidget</name>
        <message>
            <source>发送队列</source>
            <translation>Tx Queue</translation>
        </message>
        <message>
            <source>turn: 0/1</source>
            <translation>turn: 0/1</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
    </context>
    <context>
        <name>CommandListModel</name>
        <message>
            <source>数据</source>
            <translation>Data</translation>
        </message>
        <message>
            <source>间隔(ms)</source>
            <translation>Interval(ms)</translation>
        </message>
        <message>
            <source>次数</source>
            <translation>Count</translation>
        </message>
    </context>
    <context>
        <name>CanDataListSendWidget</name>
        <message>
            <source>发送队列</source>
            <translation>Sending Queue</translation>
        </message>
        <message>
            <source>帧ID(HEX)</source>
            <translation>FrameID(HEX)</translation>
        </message>
        <message>
            <source>FD加速</source>
            <translation>FD Acc</translation>
        </message>
        <message>
            <source>数据帧</source>
            <translation>Data</translation>
        </message>
        <message>
            <source>远程帧</source>
            <translation>Remote</translation>
        </message>
        <message>
            <source>标准帧</source>
            <translation>Standard</translation>
        </message>
        <message>
            <source>扩展帧</source>
            <translation>Extended</translation>
        </message>
        <message>
            <source>CAN</source>
            <translation>CAN</translation>
        </message>
        <message>
            <source>FDCAN</source>
            <translation>FDCAN</translation>
        </message>
        <message>
            <source>7FF</source>
            <translation>7FF</translation>
        </message>
        <message>
            <source>turn: 0/1</source>
            <translation>turn: 0/1</translation>
        </message>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>第%1行：%2字节数据超出该帧类型的上限%3字节</source>
            <translation>Row %1: %2 data bytes, more than the %3 this frame kind carries</translation>
        </message>
    </context>
    <context>
        <name>SequenceCalDialog</name>
        <message>
            <source>JZWren 校准结果</source>
            <translation>JZWren Calibration Result</translation>
        </message>
        <message>
            <source>角度波形</source>
            <translation>Angle Waveform</translation>
        </message>
        <message>
            <source>参考角度</source>
            <translation>Reference Angle</translation>
        </message>
        <message>
            <source>反馈角度</source>
            <translation>Feedback Angle</translation>
        </message>
        <message>
            <source>编码器 Raw (12bit)</source>
            <translation>Encoder Raw (12bit)</translation>
        </message>
        <message>
            <source>角度误差</source>
            <translation>Angle Error</translation>
        </message>
        <message>
            <source>误差</source>
            <translation>Error</translation>
        </message>
        <message>
            <source>U / V / W 霍尔 ADC</source>
            <translation>U / V / W Hall ADC</translation>
        </message>
        <message>
            <source>霍尔角度 (LUT 前)</source>
            <translation>Hall Angle (before LUT)</translation>
        </message>
        <message>
            <source>霍尔角度 (LUT 后)</source>
            <translation>Hall Angle (after LUT)</translation>
        </message>
        <message>
            <source>低速标定误差</source>
            <translation>Low-speed Calibration Error</translation>
        </message>
        <message>
            <source>误差 (LUT 前)</source>
            <translation>Error (before LUT)</translation>
        </message>
        <message>
            <source>误差 (LUT 后)</source>
            <translation>Error (after LUT)</translation>
        </message>
        <message>
            <source>LUT 补偿表 (256点)</source>
            <translation>LUT Compensation Table (256 points)</translation>
        </message>
        <message>
            <source>LUT 补偿表 (512点)</source>
            <translation>LUT Compensation Table (512 points)</translation>
        </message>
        <message>
            <source>===== 电机侧校准 =====
</source>
            <translation>===== Motor-side Calibration =====
</translation>
        </message>
        <message>
            <source>===== 输出轴校准 =====
</source>
            <translation>===== Output-shaft Calibration =====
</translation>
        </message>
    </context>
    <context>
        <name>AutoRule</name>
        <message>
            <source>指标名称</source>
            <translation>Metric</translation>
        </message>
        <message>
            <source>指标数值</source>
            <translation>Value</translation>
        </message>
        <message>
            <source>指标范围</source>
            <translation>Range</translation>
        </message>
        <message>
            <source>状态</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>正常</source>
            <translation>Normal</translation>
        </message>
        <message>
            <source>异常</source>
            <translation>Abnormal</translation>
        </message>
        <message>
            <source>成功</source>
            <translation>Pass</translation>
        </message>
        <message>
            <source>失败</source>
            <translation>Fail</translation>
        </message>
        <message>
            <source>电源电压 (V)</source>
            <translation>Supply Voltage (V)</translation>
        </message>
        <message>
            <source>采样电流 (A)</source>
            <translation>Sampling Current (A)</translation>
        </message>
        <message>
            <source>U相电流偏置 (A)</source>
            <translation>Phase U Current Offset (A)</translation>
        </message>
        <message>
            <source>V相电流偏置 (A)</source>
            <translation>Phase V Current Offset (A)</translation>
        </message>
        <message>
            <source>W相电流偏置 (A)</source>
            <translation>Phase W Current Offset (A)</translation>
        </message>
        <message>
            <source>MOS管温度 (℃)</source>
            <translation>MOSFET Temperature (℃)</translation>
        </message>
        <message>
            <source>线圈温度 (℃)</source>
            <translation>Coil Temperature (℃)</translation>
        </message>
    </context>
    <context>
        <name>BarChart</name>
        <message>
            <source>频率 (Hz)</source>
            <translation>Frequency (Hz)</translation>
        </message>
        <message>
            <source>幅度</source>
            <translation>Amplitude</translation>
        </message>
    </context>
    <context>
        <name>SpectrumTableDialog</name>
        <message>
            <source>指标名称</source>
            <translation>Metric</translation>
        </message>
        <message>
            <source>指标数值</source>
            <translation>Value</translation>
        </message>
        <message>
            <source>指标范围</source>
            <translation>Range</translation>
        </message>
        <message>
            <source>状态</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>24Hz幅值</source>
            <translation>24Hz Amplitude</translation>
        </message>
        <message>
            <source>28Hz幅值</source>
            <translation>28Hz Amplitude</translation>
        </message>
        <message>
            <source>正常</source>
            <translation>Normal</translation>
        </message>
        <message>
            <source>异常</source>
            <translation>Abnormal</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>停止</source>
            <translation>Stop</translation>
        </message>
        <message>
            <source>发送</source>
            <translation>Send</translation>
        </message>
        <message>
            <source>位置</source>
            <translation>Position</translation>
        </message>
        <message>
            <source>速度</source>
            <translation>Velocity</translation>
        </message>
        <message>
            <source>周期位置</source>
            <translation>Periodic Position</translation>
        </message>
        <message>
            <source>周期速度</source>
            <translation>Periodic Velocity</translation>
        </message>
        <message>
            <source>周期扭矩</source>
            <translation>Periodic Torque</translation>
        </message>
        <message>
            <source>1:MIT模式</source>
            <translation>1:MIT Mode</translation>
        </message>
        <message>
            <source>2:位置速度模式</source>
            <translation>2:Position-Velocity Mode</translation>
        </message>
        <message>
            <source>3:速度模式</source>
            <translation>3:Velocity Mode</translation>
        </message>
        <message>
            <source>4:PVT模式</source>
            <translation>4:PVT Mode</translation>
        </message>
        <message>
            <source>5:周期位置模式</source>
            <translation>5:Periodic Position Mode</translation>
        </message>
        <message>
            <source>6:周期速度模式</source>
            <translation>6:Periodic Velocity Mode</translation>
        </message>
        <message>
            <source>7:周期扭矩模式</source>
            <translation>7:Periodic Torque Mode</translation>
        </message>
        <message>
            <source>控制报文</source>
            <translation>Control Frame</translation>
        </message>
        <message>
            <source>扭矩</source>
            <translation>Torque</translation>
        </message>
        <message>
            <source>电流</source>
            <translation>Current</translation>
        </message>
        <message>
            <source>数值无效: </source>
            <translation>Not a number: </translation>
        </message>
        <message>
            <source>数值无效，未发送: </source>
            <translation>Not a number, nothing sent: </translation>
        </message>
        <message>
            <source>调试发送启动失败</source>
            <translation>Debug sending could not start</translation>
        </message>
        <message>
            <source>调试发送失败: </source>
            <translation>Debug sending failed: </translation>
        </message>
        <message>
            <source>控制模式已改变，请停止后重新发送</source>
            <translation>The control mode has changed: stop, then send again</translation>
        </message>
    </context>
</TS>
